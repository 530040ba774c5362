#include "engine/binder.h"

#include "engine/buffer.h"
#include "engine/cone.h"
#include "engine/defaults.h"
#include "engine/distances.h"
#include "engine/provider.h"
#include "engine/rate_limit.h"
#include "engine/refusal.h"
#include "engine/slots.h"
#include "engine/stream_state.h"
#include "engine/vectors.h"
#include "engine/volume.h"
#include "host/host_library.h"
#include "host/system.h"
#include "host/wave_format.h"

namespace {

// The rates DirectSound can play a buffer at. Outside them it may refuse the
// buffer or, worse, accept it and fail later in its mixer.
constexpr uint32_t MIN_DATA_RATE = SORVANE_RATE_MIN;
constexpr uint32_t MAX_DATA_RATE = SORVANE_RATE_MAX;

// "Sample rate outside MIN to MAX Hz".
constexpr CONSTANT_TEXT RATE_REFUSAL_TEXT = CONSTANT_TEXT{}
                                                .add("Sample rate outside ")
                                                .add(MIN_DATA_RATE)
                                                .add(" to ")
                                                .add(MAX_DATA_RATE)
                                                .add(" Hz");

// Distances, volume, factors, orientation, velocity and cone as a fresh voice
// has them, each through its setter so that DirectSound gets them too, in
// this order. The position stays as the slot last held it.
void apply_defaults(const VOICE& voice, int32_t volume) {
    set_distances(voice, DEFAULT_MAX_DISTANCE, DEFAULT_MIN_DISTANCE);
    set_volume(voice, volume);
    set_obstruction(voice, DEFAULT_OBSTRUCTION);
    set_occlusion(voice, DEFAULT_OCCLUSION);
    const PLACE place = place_of(voice);
    set_orientation(place, DEFAULT_FACE.x, DEFAULT_FACE.y, DEFAULT_FACE.z, DEFAULT_UP.x,
                    DEFAULT_UP.y, DEFAULT_UP.z);
    set_velocity(place, DEFAULT_VELOCITY.x, DEFAULT_VELOCITY.y, DEFAULT_VELOCITY.z);
    set_cone(voice, DEFAULT_CONE_ANGLE, DEFAULT_CONE_ANGLE, DEFAULT_CONE_OUTSIDE_VOLUME);
}

// The host hears why the binding was refused; the trace too.
void refuse(const char* message) {
    refuse_to_host("Y3D_set_3D_sample_data", message);
}

// A binding that failed leaves nothing of the host's data with the voice, so
// that no start can play it, nor read it once the host has freed it.
int32_t refuse_binding(const HELD_VOICE& held, const char* message) {
    refuse(message);
    SAMPLE3D& sample = held.voice.sample;
    if (sample.buffer.load() != nullptr) {
        release_buffers(held);
    }
    sample.data.store(nullptr);
    sample.length.store(0);
    sample.status.store(STATUS_DONE);
    return 0;
}

// What of the description the provider refuses before it changes anything;
// DirectSound judges the rest of the format.
const char* refusal_of(const SAMPLE_INFO* info) {
    if (info == nullptr) {
        return "Null sample info";
    }
    if (info->format != SAMPLE_FORMAT_PCM) {
        return "Not linear PCM data";
    }
    if (info->channels != 1) {
        return "Not monaural data";
    }
    if (info->rate < MIN_DATA_RATE || info->rate > MAX_DATA_RATE) {
        return RATE_REFUSAL_TEXT.text;
    }
    // Faster than a tick can refill, the cursor would play stale halves.
    if (too_fast_to_stream(info->rate, info->bits / 8)) {
        return TOO_FAST_TEXT.text;
    }
    return nullptr;
}

// Steps made holding the voice: the old buffers go, the record starts again
// with the new data, and the new buffers come.
int32_t bind_held(const HELD_VOICE& held, const SAMPLE_INFO& info) {
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    release_buffers(held);
    init_sample(voice);
    sample.bytes_per_sample.store(info.bits / 8);
    sample.data.store(static_cast<const uint8_t*>(info.data));
    sample.length.store(info.length);
    sample.playback_rate.store(info.rate);
    stream_bind_rate(voice, info.rate);
    stream_restart_estimate(voice, system_clock_ms());
    const int32_t volume = ZOR_get_preference(PREF_DEFAULT_VOLUME);
    sample.volume.store(volume);
    sample.status.store(STATUS_DONE);

    // The format as the host describes it; DirectSound judges it, not us.
    const WAVEFORMATEX format =
        pcm_format(static_cast<uint32_t>(info.channels), info.bits, info.rate);
    switch (create_buffers(held, provider_state.direct_sound, format)) {
    case BUFFER_CREATION::no_buffer:
        return refuse_binding(held, "Could not create secondary DS buffer");
    case BUFFER_CREATION::no_3d_interface:
        return refuse_binding(held, "Could not obtain IDirectSound3DBuffer interface");
    case BUFFER_CREATION::created:
        break;
    }
    apply_defaults(voice, volume);
    return 1;
}

} // namespace

int32_t bind_sample_data(const VOICE& voice, const SAMPLE_INFO* info) {
    // Without an active provider there is no listener to commit the defaults
    // through, and perhaps no DirectSound object: refuse before changing the
    // voice.
    if (!provider_takes_data()) {
        refuse("Y3D provider not activated");
        return 0;
    }
    if (const char* refusal = refusal_of(info)) {
        refuse(refusal);
        return 0;
    }
    voice.sample.eos_callback.store(nullptr);

    const slot_hold hold(voice);
    const HELD_VOICE* held = hold.held();
    // A deactivation may have begun, and passed this voice, while this entry
    // waited for it with the host mutex given up.
    if (held == nullptr || !provider_takes_data()) {
        refuse("Y3D provider not activated");
        return 0;
    }
    return bind_held(*held, *info);
}
