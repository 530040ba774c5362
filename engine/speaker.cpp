/*
 * Records the host's speaker type in provider_state and maps it to the DirectSound speaker
 * configuration handed on.
 */
#include "engine/speaker.h"

#include "engine/provider.h"
#include "host/ds_calls.h"

namespace {

// The DirectSound speaker configuration for a host speaker type.
DWORD speaker_config_for(int32_t speaker_type) {
    // A number with no case, say 7, yields DSSPEAKER_STEREO, though provider_state still holds the
    // 7.
    switch (speaker_type) {
    case SPEAKER_TYPE_HEADPHONES:
        return DSSPEAKER_HEADPHONE;
    case SPEAKER_TYPE_SURROUND:
        return DSSPEAKER_SURROUND;
    case SPEAKER_TYPE_QUAD:
        return DSSPEAKER_QUAD;
    default:
        return DSSPEAKER_STEREO;
    }
}

} // namespace

// The type is stored first, whatever configure says.
void set_speaker_type(int32_t speaker_type, bool configure) {
    provider_state.speaker_type = speaker_type;
    ds_set_speaker_config(configure ? provider_state.direct_sound : nullptr,
                          speaker_config_for(speaker_type));
}
