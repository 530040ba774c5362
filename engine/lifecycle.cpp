#include "engine/lifecycle.h"

#include "engine/buffer.h"
#include "engine/copy.h"
#include "engine/defaults.h"
#include "engine/provider.h"
#include "engine/refusal.h"
#include "engine/service_timers.h"
#include "engine/slots.h"
#include "engine/slots_to_visit.h"
#include "engine/speaker.h"
#include "engine/vectors.h"
#include "engine/volume.h"
#include "host/directsound.h"
#include "host/ds_calls.h"
#include "host/ds_guard.h"
#include "host/host_library.h"
#include "host/trace.h"
#include "host/wave_format.h"
#include "sorvane/provider.h"

namespace {

constexpr int32_t ACTIVATED = SORVANE_OK;
constexpr int32_t ALREADY_ACTIVE = SORVANE_ALREADY;
constexpr int32_t NO_DIRECTSOUND = SORVANE_NO_DIRECTSOUND;
constexpr int32_t NOT_ACTIVE_OR_NO_3D = SORVANE_NOT_ACTIVE;

// The host's output must go through DirectSound (38 off) and be ready (37 on).
void make_host_use_directsound() {
    if (ZOR_get_preference(PREF_USE_WAVEOUT) == 0 &&
        ZOR_get_preference(PREF_DIRECTSOUND_READY) != 0) {
        return;
    }
    // Preferences written between these two take effect when the host
    // reopens its output.
    ZOR_digital_handle_release(nullptr);
    ZOR_set_preference(PREF_USE_WAVEOUT, 0);
    ZOR_set_preference(PREF_DIRECTSOUND_READY, 1);
    ZOR_digital_handle_reacquire(nullptr);
}

// A small static 3D buffer with the algorithm every voice uses; a
// DirectSound that cannot make one cannot serve any voice.
constexpr uint32_t TEST_BUFFER_RATE = 11025;
constexpr DWORD TEST_BUFFER_BYTES = 1024;

// The host hears why the activation change was refused; the trace too.
void refuse(const char* text) {
    refuse_to_host("Y3D_activate", text);
}

// Deactivation gives the host mutex up at each voice it halts, so another
// host thread can ask for an activation change meanwhile; taken then, it
// would release the timers twice and clear counters the running
// deactivation still holds.
bool refuse_during_deactivation() {
    if (!engine_state.deactivating) {
        return false;
    }
    refuse("Y3D provider deactivation in progress");
    return true;
}

// The listener interface of the host's primary buffer, kept on success. The
// host hears of a failure inside the call's bracket.
bool open_listener() {
    IDirectSound3DListener* listener = nullptr;
    const ds_guard bracket;
    if (!ds_open_listener(bracket, provider_state.primary_buffer, &listener).done()) {
        refuse("Failed to create DS3D listener object");
        return false;
    }
    provider_state.listener_3d.store(listener);
    return true;
}

// Gives the listener interface back, if there is one.
void close_listener() {
    if (IDirectSound3DListener* listener = provider_state.listener_3d.load()) {
        ds_release_listener(listener);
        provider_state.listener_3d.store(nullptr);
    }
}

// Proves a 3D buffer can be made; a DirectSound that cannot make one loses
// the listener too, inside the same bracket.
bool can_make_3d_buffers() {
    WAVEFORMATEX format = pcm_format(1, 16, TEST_BUFFER_RATE);
    const ds_guard bracket;
    if (ds_try_buffer(
            bracket, provider_state.direct_sound,
            buffer_description(DSBCAPS_STATIC | DSBCAPS_CTRL3D, TEST_BUFFER_BYTES, &format))
            .done()) {
        return true;
    }
    if (IDirectSound3DListener* listener = provider_state.listener_3d.load()) {
        ds_release_listener(bracket, listener);
        provider_state.listener_3d.store(nullptr);
    }
    return false;
}

// The host's DirectSound object and primary buffer, lent for as long as the
// provider is active; false when the host plays through none.
bool borrow_directsound() {
    provider_state.direct_sound = nullptr;
    provider_state.primary_buffer = nullptr;
    ZOR_get_DirectSound_info(nullptr, &provider_state.direct_sound, &provider_state.primary_buffer);
    return provider_state.direct_sound != nullptr;
}

// Through the vector setters, so that DirectSound hears it too.
void place_listener() {
    const PLACE listener = listener_place();
    set_position(listener, DEFAULT_LISTENER_POSITION.x, DEFAULT_LISTENER_POSITION.y,
                 DEFAULT_LISTENER_POSITION.z);
    set_orientation(listener, DEFAULT_FACE.x, DEFAULT_FACE.y, DEFAULT_FACE.z, DEFAULT_UP.x,
                    DEFAULT_UP.y, DEFAULT_UP.z);
    set_velocity(listener, DEFAULT_VELOCITY.x, DEFAULT_VELOCITY.y, DEFAULT_VELOCITY.z);
}

// Every slot free and every table made. No timer runs yet, so the slots can
// be cleared plainly.
void clear_voices() {
    note_activation_change();
    for (const VOICE& voice : active_slots()) {
        clear_voice(voice);
    }
    visit_every_slot();
    make_attenuation_table();
    choose_copy();
}

int32_t activate() {
    if (refuse_during_deactivation()) {
        return ALREADY_ACTIVE;
    }
    if (provider_state.activated != 0) {
        refuse("Y3D provider already activated");
        return ALREADY_ACTIVE;
    }

    // No timer runs here, so the trace's switch can change.
    trace_read_switch();
    make_host_use_directsound();
    if (!borrow_directsound()) {
        refuse("Y3D provider requires ZOR_USE_WAVEOUT==NO");
        return NO_DIRECTSOUND;
    }
    provider_state.max_samples.store(MAX_SLOTS);
    if (!open_listener()) {
        return NO_DIRECTSOUND;
    }
    if (!can_make_3d_buffers()) {
        refuse("Unable to initialize DirectSound 3D 7+ support");
        return NOT_ACTIVE_OR_NO_3D;
    }

    place_listener();
    clear_voices();
    start_service_timers();
    // Handed to DirectSound though the provider is not yet marked active.
    set_speaker_type(SPEAKER_TYPE_STEREO, true);
    provider_state.activated = 1;
    return ACTIVATED;
}

// Runs on the host thread that asked for it, with the host mutex held on
// entry and on return. Stops both services first, so no callback comes
// after; then halts and frees every voice, giving the host mutex up at each
// while it waits for that voice (another host thread's entries run then:
// engine_state.deactivating makes binding and activation changes refuse, and the
// activation counter makes an entry that waited through it give up). Ends
// with the listener released and activated 0.
int32_t deactivate() {
    if (refuse_during_deactivation()) {
        return NOT_ACTIVE_OR_NO_3D;
    }
    if (provider_state.activated == 0) {
        refuse("Y3D provider not activated");
        return NOT_ACTIVE_OR_NO_3D;
    }
    engine_state.deactivating = true;
    note_activation_change();

    // No callback comes after its timer is released, so from here on nothing
    // else touches the voices.
    const TIMERS_STOPPED stopped = stop_service_timers();

    // Silenced without an end callback: the host asked for the silence.
    for (const VOICE& voice : active_slots()) {
        // Cannot give up: no other deactivation runs.
        (void)halt_sample(voice);
        voice.sample.status.store(STATUS_FREE);
        release_buffers(voice, stopped);
    }
    close_listener();

    // max_samples, the host's preferences, the speaker type and the stored
    // listener vectors all stay as they are.
    provider_state.activated = 0;
    engine_state.deactivating = false;
    return ACTIVATED;
}

} // namespace

int32_t change_activation(bool enable) {
    return enable ? activate() : deactivate();
}
