/*
 * Sets and reads back the one speaker type held in provider_state.
 */
#pragma once

#include <cstdint>

#include "host/call.h"

void HOST_CALL Y3D_set_3D_speaker_type(int32_t speaker_type);
int32_t HOST_CALL Y3D_3D_speaker_type(void);
