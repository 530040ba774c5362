/*
 * Declares the entry that swaps a voice's end callback, returning the previous one.
 */
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"

EOS_CALLBACK HOST_CALL Y3D_set_3D_EOS(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback);
