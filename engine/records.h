#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/shared.h"
#include "host/call.h"
#include "host/directsound.h"
#include "sorvane/provider.h"

// The provider's records. Handles given to the host are addresses of these,
// so their layout is part of the contract: the offsets are checked below.
//
// Each field says who writes it, then (after |) who reads it:
//   entry     an entry, on a host thread holding the host mutex
//   hold      an entry holding the voice's slot_hold, or the streaming
//             service holding its service_hold: never both at once
//   stream    the streaming service, on the host's timer thread
//   position  the position service, on the host's timer thread
//   both      entries and the service named beside it, or both services
//   anyone    entries and both services
// A field read by more than one thread is shared and taken whole. "Set at
// activation" means while no timer runs.

// Status codes. The streaming service and the status query look at the low
// byte only, so STATUS_PLAYING_EOS_SENT still counts as playing there; every
// other test compares the whole word.
constexpr uint32_t STATUS_FREE = SORVANE_STATUS_FREE;
constexpr uint32_t STATUS_DONE = SORVANE_STATUS_DONE;
constexpr uint32_t STATUS_PLAYING = SORVANE_STATUS_PLAYING;
constexpr uint32_t STATUS_STOPPED = SORVANE_STATUS_STOPPED;
constexpr uint32_t STATUS_PLAYING_EOS_SENT = SORVANE_STATUS_PLAYING_EOS_SENT;

inline bool status_low_byte_playing(uint32_t status) {
    return (status & 0xFF) == STATUS_PLAYING;
}

constexpr int MAX_SLOTS = SORVANE_MAX_VOICES;
constexpr uint32_t LOOP_END_OF_DATA = SORVANE_LOOP_END_OF_DATA;
constexpr uint32_t NO_PLAY_CURSOR = 0xFFFFFFFFu;
constexpr int32_t MAX_LINEAR_VOLUME = SORVANE_VOLUME_MAX; // linear volumes are 0 to this

// Size of a voice buffer and of each of its two halves, in bytes.
constexpr uint32_t VOICE_BUFFER_BYTES = 32768;
constexpr uint32_t HALF_BUFFER_BYTES = VOICE_BUFFER_BYTES / 2;

using EOS_CALLBACK = void(HOST_CALL*)(uint32_t client);

struct VECTOR3 {
    shared<float> x;
    shared<float> y;
    shared<float> z;
};

// One voice. A sample handle given to the host is the address of its record;
// the first word makes it a 3D object handle as well. Every field is shared
// (see the legend above).
struct SAMPLE3D {
    shared<int32_t> kind;               // entry (allocation) | entries
    shared<uint32_t> status;            // hold, allocation, release | anyone
    shared<const uint8_t*> data;        // binding, under the hold | hold, entries
    shared<uint32_t> length;            // binding, under the hold | hold, entries
    shared<uint32_t> offset;            // entry; stream writes back what it moved | both
    shared<int32_t> loop_count;         // entry; stream writes back what it moved | both
    shared<uint32_t> loop_start;        // entry | both
    shared<uint32_t> loop_end;          // entry | both
    shared<int32_t> volume;             // entry | entries
    shared<uint32_t> playback_rate;     // entry: what the host set | entries
    shared<int32_t> bytes_per_sample;   // binding, under the hold | hold, entries
    shared<int32_t> underrun_count;     // hold | hold
    VECTOR3 position;                   // entry, position | both
    VECTOR3 face;                       // entry | entries
    VECTOR3 up;                         // entry | entries
    VECTOR3 velocity;                   // entry | both; units per millisecond
    shared<int32_t> auto_update;        // entry | entries, position
    shared<float> max_distance;         // entry | entries
    shared<float> min_distance;         // entry | entries
    shared<IDirectSoundBuffer*> buffer; // binding, deactivation, under the hold | hold, entries
    shared<IDirectSound3DBuffer*> buffer_3d; // as buffer, with release | entries, position
    shared<uint32_t> last_play_cursor;       // hold, allocation | hold, stream
    shared<uint32_t> finish_time;            // hold; the rate entry rescales it | anyone
    shared<float> obstruction;               // entry | entries
    shared<float> occlusion;                 // entry | entries
    shared<float> cone_inner_angle;          // entry | entries
    shared<float> cone_outer_angle;          // entry | entries
    shared<int32_t> cone_outside_volume;     // entry | entries
    shared<int32_t> busy;                    // slot_hold and service_hold alone
    shared<EOS_CALLBACK> eos_callback;       // entry | stream
    shared<uint32_t> eos_client;             // entry | stream
};

constexpr int32_t OBJECT_KIND_SAMPLE = 0;
constexpr int32_t OBJECT_KIND_LISTENER = 1;

// Every 3D handle points at a record that begins with its kind. A sample
// handle is one: SAMPLE3D begins with the same word.
struct OBJECT3D {
    shared<int32_t> kind;
};

inline SAMPLE3D* as_sample(OBJECT3D* object) {
    return reinterpret_cast<SAMPLE3D*>(object);
}

// The listener's vectors, as its setters keep them.
struct LISTENER_STATE {
    VECTOR3 position;            // entry, position | both
    VECTOR3 face;                // entry | entries
    VECTOR3 up;                  // entry | entries
    VECTOR3 velocity;            // entry | both; units per millisecond
    shared<int32_t> auto_update; // entry | entries, position
};

// What the streaming keeps per slot beside its SAMPLE3D, whose layout is
// fixed. Cleared at activation.
struct STREAM_STATE {
    shared<uint32_t> data_rate; // binding | hold, entry: the data's own rate, which 0 plays at
    shared<uint32_t>
        played_rate; // binding, allocation, entry (rate) | anyone: what DirectSound plays
    // What the finish time leaves of a millisecond, in thousandths of a byte
    // at the played rate: carried from refill to refill, so that rounding
    // each one down does not make a long play's end come early.
    shared<uint32_t> finish_fraction; // hold, entry (rate) | hold
    // Set once all data has been written and the clock has reached its
    // estimate: a clock that later reads as before it (a jump, or 2^31 ms on)
    // must not make a finished voice play again.
    shared<bool> estimate_reached;  // hold, entry | anyone
    shared<uint32_t> quiet_ticks;   // hold | stream: ticks since the last refill DirectSound took
    shared<bool> stuck;             // hold | stream: while the voice makes no progress
    shared<uint32_t> stuck_since;   // stream | stream: when it stopped, on the millisecond clock
    shared<uint32_t> give_up_after; // stream | stream: ms from stuck_since
    // The estimate the wait was last worked from: a rate set since has moved
    // it, and the wait moves with it.
    shared<uint32_t> stuck_estimate; // stream | stream
    // Cursor reads failed since the last good one (and whether the voice has
    // lost its place), and the cursor the voice was judged by before them:
    // reads that fail now and then still stream. 0 while reads go well.
    shared<uint32_t> failed_reads;     // hold | stream
    shared<uint32_t> last_good_cursor; // stream | stream
    // When the voice last found its place again after losing it.
    shared<bool> place_found;        // hold | stream
    shared<uint32_t> place_found_at; // stream | stream: on the millisecond clock
};

// Provider-wide state, zero at load.
struct PROVIDER_STATE {
    uint32_t provider_handle; // DllMain | entries
    // Lent by the host, never AddRef'd or released.
    IDirectSound* direct_sound;         // activation | entries
    IDirectSoundBuffer* primary_buffer; // activation | entries
    // One reference held while active.
    shared<IDirectSound3DListener*> listener_3d; // activation, deactivation | entries, position
    uint32_t position_timer;                     // activation | deactivation
    uint32_t stream_timer;                       // activation | deactivation
    int32_t startup_count;                       // entry | entries
    uint32_t activated;                          // entry | entries
    shared<int32_t> max_samples;                 // activation | anyone: 0, then 64 for good
    int32_t speaker_type;                        // entry | entries
    char error_text[16];                         // entry | entries
};

// The layout on 32-bit Windows, where hosts see it.
static_assert(sizeof(shared<float>) == sizeof(float) && sizeof(shared<void*>) == sizeof(void*));
static_assert(
    sizeof(void*) != 4 ||
        (offsetof(SAMPLE3D, status) == 4 && offsetof(SAMPLE3D, data) == 8 &&
         offsetof(SAMPLE3D, length) == 12 && offsetof(SAMPLE3D, offset) == 16 &&
         offsetof(SAMPLE3D, loop_count) == 20 && offsetof(SAMPLE3D, loop_start) == 24 &&
         offsetof(SAMPLE3D, loop_end) == 28 && offsetof(SAMPLE3D, volume) == 32 &&
         offsetof(SAMPLE3D, playback_rate) == 36 && offsetof(SAMPLE3D, bytes_per_sample) == 40 &&
         offsetof(SAMPLE3D, underrun_count) == 44 && offsetof(SAMPLE3D, position) == 48 &&
         offsetof(SAMPLE3D, face) == 60 && offsetof(SAMPLE3D, up) == 72 &&
         offsetof(SAMPLE3D, velocity) == 84 && offsetof(SAMPLE3D, auto_update) == 96 &&
         offsetof(SAMPLE3D, max_distance) == 100 && offsetof(SAMPLE3D, min_distance) == 104 &&
         offsetof(SAMPLE3D, buffer) == 108 && offsetof(SAMPLE3D, buffer_3d) == 112 &&
         offsetof(SAMPLE3D, last_play_cursor) == 116 && offsetof(SAMPLE3D, finish_time) == 120 &&
         offsetof(SAMPLE3D, obstruction) == 124 && offsetof(SAMPLE3D, occlusion) == 128 &&
         offsetof(SAMPLE3D, cone_inner_angle) == 132 &&
         offsetof(SAMPLE3D, cone_outer_angle) == 136 &&
         offsetof(SAMPLE3D, cone_outside_volume) == 140 && offsetof(SAMPLE3D, busy) == 144 &&
         offsetof(SAMPLE3D, eos_callback) == 148 && offsetof(SAMPLE3D, eos_client) == 152 &&
         sizeof(SAMPLE3D) == 156),
    "SAMPLE3D as hosts see it");
static_assert(sizeof(VECTOR3) == 12 && sizeof(OBJECT3D) == 4, "3D records");
static_assert(offsetof(LISTENER_STATE, face) == 12 && offsetof(LISTENER_STATE, up) == 24 &&
                  offsetof(LISTENER_STATE, velocity) == 36 &&
                  offsetof(LISTENER_STATE, auto_update) == 48 && sizeof(LISTENER_STATE) == 52,
              "LISTENER_STATE");
