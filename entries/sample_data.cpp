/*
 * Binds data to an allocated voice; otherwise answers 0 without passing info on.
 */
#include "entries/sample_data.h"

#include "engine/binder.h"
#include "engine/voice.h"

int32_t HOST_CALL Y3D_set_3D_sample_data(SAMPLE3D* handle, const SAMPLE_INFO* info) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return voice ? bind_sample_data(*voice, info) : 0;
}
