#include "voices/sample_data.h"

#include "host/ds_lock.h"
#include "host/host_library.h"
#include "host/system.h"
#include "provider/activation.h"
#include "provider/state.h"
#include "space/cone.h"
#include "space/distances.h"
#include "space/object.h"
#include "space/vectors.h"
#include "voices/buffer.h"
#include "voices/relaxed.h"
#include "voices/slots.h"
#include "voices/stream_state.h"
#include "voices/volume.h"

namespace {

// The size of the description that carries guid3DAlgorithm, as 32-bit
// DirectSound expects it.
constexpr DWORD DESCRIPTION_SIZE = 36;

constexpr DWORD VOICE_BUFFER_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                                     DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
static_assert(VOICE_BUFFER_FLAGS == 0x380B8, "voice buffer flags");

// The format as the host describes it; DirectSound judges it, not us.
WAVEFORMATEX voice_format(const SAMPLE_INFO& info) {
    const uint32_t channels = static_cast<uint32_t>(info.channels);
    const uint32_t bits = static_cast<uint32_t>(info.bits);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = info.rate;
    format.nAvgBytesPerSec = (channels * bits * info.rate) >> 3;
    format.nBlockAlign = static_cast<uint16_t>(static_cast<int32_t>(channels * bits) / 8);
    format.wBitsPerSample = static_cast<uint16_t>(bits);
    format.cbSize = 0;
    return format;
}

// Distances, volume, factors, orientation, velocity and cone as a fresh voice
// has them, each through its entry so that DirectSound gets them too. The
// position stays as the slot last held it.
void apply_defaults(SAMPLE3D* sample, int32_t volume) {
    Y3D_set_3D_sample_distances(sample, 200.0f, 1.0f);
    Y3D_set_3D_sample_volume(sample, volume);
    Y3D_set_3D_sample_obstruction(sample, 0.0f);
    Y3D_set_3D_sample_occlusion(sample, 0.0f);
    Y3D_set_3D_orientation(as_object(sample), 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    Y3D_set_3D_velocity_vector(as_object(sample), 0.0f, 0.0f, 0.0f);
    Y3D_set_3D_sample_cone(sample, 360.0f, 360.0f, 127);
}

// The rates DirectSound can play a buffer at. Outside them it may refuse the
// buffer or, worse, accept it and fail later in its mixer.
constexpr uint32_t MIN_DATA_RATE = 100;
constexpr uint32_t MAX_DATA_RATE = 200000;

// A binding that failed leaves nothing of the host's data with the voice, so
// that no start can play it, nor read it once the host has freed it.
int32_t refuse_binding(SAMPLE3D* sample, const char* message) {
    ZOR_set_error(message);
    if (relaxed_load(sample->buffer) != nullptr) {
        release_buffers(sample);
    }
    relaxed_store(sample->data, nullptr);
    relaxed_store(sample->length, 0u);
    relaxed_store(sample->status, STATUS_DONE);
    slot_release(sample);
    return 0;
}

} // namespace

int32_t HOST_CALL Y3D_set_3D_sample_data(SAMPLE3D* sample, const SAMPLE_INFO* info) {
    if (voice_is_free(sample)) {
        return 0;
    }
    // Without an active provider there is no listener to commit the defaults
    // through, and perhaps no DirectSound object: refuse before changing the
    // voice.
    if (!provider_takes_data()) {
        ZOR_set_error("Y3D provider not activated");
        return 0;
    }
    if (info == nullptr) {
        ZOR_set_error("Null sample info");
        return 0;
    }
    if (info->format != SAMPLE_FORMAT_PCM) {
        ZOR_set_error("Not linear PCM data");
        return 0;
    }
    if (info->channels != 1) {
        ZOR_set_error("Not monaural data");
        return 0;
    }
    if (info->rate < MIN_DATA_RATE || info->rate > MAX_DATA_RATE) {
        ZOR_set_error("Sample rate outside 100 to 200000 Hz");
        return 0;
    }
    relaxed_store(sample->eos_callback, nullptr);

    if (!slot_acquire(sample)) {
        ZOR_set_error("Y3D provider not activated");
        return 0;
    }
    // A deactivation may have begun, and passed this voice, while this entry
    // waited for it with the host mutex given up.
    if (!provider_takes_data()) {
        slot_release(sample);
        ZOR_set_error("Y3D provider not activated");
        return 0;
    }
    release_buffers(sample);
    init_sample(sample);
    relaxed_store(sample->bytes_per_sample, info->bits / 8);
    relaxed_store(sample->data, static_cast<const uint8_t*>(info->data));
    relaxed_store(sample->length, info->length);
    relaxed_store(sample->playback_rate, info->rate);
    stream_bind_rate(sample, info->rate);
    relaxed_store(sample->finish_time, timeGetTime());
    const int32_t volume = ZOR_get_preference(PREF_DEFAULT_VOLUME);
    sample->volume = volume;
    relaxed_store(sample->status, STATUS_DONE);

    WAVEFORMATEX format = voice_format(*info);
    DSBUFFERDESC desc{};
    desc.dwSize = DESCRIPTION_SIZE;
    desc.dwFlags = VOICE_BUFFER_FLAGS;
    desc.dwBufferBytes = VOICE_BUFFER_BYTES;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;

    IDirectSound* direct_sound = provider_state.direct_sound;
    IDirectSoundBuffer* buffer = nullptr;
    ds_lock();
    const HRESULT created =
        direct_sound->vtbl->CreateSoundBuffer(direct_sound, &desc, &buffer, nullptr);
    ds_unlock();
    if (created < 0 || buffer == nullptr) {
        return refuse_binding(sample, "Could not create secondary DS buffer");
    }
    relaxed_store(sample->buffer, buffer);

    void* buffer_3d = nullptr;
    ds_lock();
    const HRESULT queried =
        buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer, &buffer_3d);
    ds_unlock();
    if (queried < 0 || buffer_3d == nullptr) {
        return refuse_binding(sample, "Could not obtain IDirectSound3DBuffer interface");
    }
    relaxed_store(sample->buffer_3d, static_cast<IDirectSound3DBuffer*>(buffer_3d));

    apply_defaults(sample, volume);
    slot_release(sample);
    return 1;
}
