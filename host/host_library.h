#pragma once

#include <cstdint>

#include "host/call.h"
#include "host/directsound.h"

// The provider's view of the host audio library: its interface broker,
// preferences, locks, timers, error text and DirectSound output.

// One row of a registration table; the broker copies the rows during the
// registration call.
struct INTERFACE_ENTRY {
    uintptr_t kind;  // ENTRY_FUNCTION or ENTRY_ATTRIBUTE
    uintptr_t name;  // address of a static zero-terminated text
    uintptr_t token; // function address, or the attribute's token
    uintptr_t subtype;
};

constexpr uintptr_t ENTRY_FUNCTION = 0;
constexpr uintptr_t ENTRY_ATTRIBUTE = 1;

using TIMER_CALLBACK = void(HOST_CALL*)(uint32_t user);

// Preference numbers the provider reads or writes.
constexpr uint32_t PREF_DEFAULT_VOLUME = 2;
constexpr uint32_t PREF_LOCK_DIRECTSOUND = 18;
constexpr uint32_t PREF_DIRECTSOUND_READY = 37;
constexpr uint32_t PREF_USE_WAVEOUT = 38; // ZOR_USE_WAVEOUT

extern "C" {
uint32_t HOST_CALL NEX_provider_library_handle(void);
int32_t HOST_CALL NEX_register_interface(uint32_t provider, const char* name, int32_t count,
                                         const INTERFACE_ENTRY* table);
int32_t HOST_CALL NEX_unregister_interface(uint32_t provider, const char* name, int32_t count,
                                           const INTERFACE_ENTRY* table);

int32_t HOST_CALL ZOR_get_preference(uint32_t number);
int32_t HOST_CALL ZOR_set_preference(uint32_t number, int32_t value);

void HOST_CALL ZOR_digital_handle_release(void* driver);
void HOST_CALL ZOR_digital_handle_reacquire(void* driver);
void HOST_CALL ZOR_get_DirectSound_info(void* driver, IDirectSound** ds,
                                        IDirectSoundBuffer** primary);

void HOST_CALL ZOR_set_error(const char* text);

void HOST_CALL ZOR_lock(void);
void HOST_CALL ZOR_unlock(void);
void HOST_CALL ZOR_lock_mutex(void);
void HOST_CALL ZOR_unlock_mutex(void);

uint32_t HOST_CALL ZOR_register_timer(TIMER_CALLBACK callback);
void HOST_CALL ZOR_set_timer_period(uint32_t timer, uint32_t microseconds);
void HOST_CALL ZOR_set_timer_frequency(uint32_t timer, uint32_t per_second);
void HOST_CALL ZOR_start_timer(uint32_t timer);
void HOST_CALL ZOR_stop_timer(uint32_t timer);
void HOST_CALL ZOR_release_timer_handle(uint32_t timer);
}
