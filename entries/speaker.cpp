#include "entries/speaker.h"

#include "engine/provider.h"
#include "host/ds_calls.h"

namespace {

// The host's speaker types; any other number is stereo, as 0 is.
constexpr int32_t SPEAKER_TYPE_STEREO = 0;
constexpr int32_t SPEAKER_TYPE_HEADPHONES = 1;
constexpr int32_t SPEAKER_TYPE_SURROUND = 2;
constexpr int32_t SPEAKER_TYPE_QUAD = 3;

// The DirectSound speaker configuration for a host speaker type.
DWORD speaker_config_for(int32_t speaker_type) {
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

void set_speaker_type(int32_t speaker_type, bool configure) {
    // The host's number is kept as given; only DirectSound gets the layout,
    // and only while there is one to configure: the bracket is taken anyway.
    provider_state.speaker_type = speaker_type;
    ds_set_speaker_config(configure ? provider_state.direct_sound : nullptr,
                          speaker_config_for(speaker_type));
}
} // namespace

void HOST_CALL Y3D_set_3D_speaker_type(int32_t speaker_type) {
    // While inactive there is nothing to configure; activation sets type 0.
    set_speaker_type(speaker_type, provider_state.activated != 0);
}

int32_t HOST_CALL Y3D_3D_speaker_type(void) {
    return provider_state.speaker_type;
}

void reset_speaker_type() {
    set_speaker_type(SPEAKER_TYPE_STEREO, true);
}
