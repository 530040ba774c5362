#include "entries/speaker.h"

#include "engine/provider.h"
#include "engine/speaker.h"

void HOST_CALL Y3D_set_3D_speaker_type(int32_t speaker_type) {
    // While inactive there is nothing to configure; activation sets type 0.
    set_speaker_type(speaker_type, provider_state.activated != 0);
}

int32_t HOST_CALL Y3D_3D_speaker_type(void) {
    return provider_state.speaker_type;
}
