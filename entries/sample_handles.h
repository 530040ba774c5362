/*
 * Claims a free voice as a sample handle, null when none is free, and gives it back.
 */
#pragma once

#include "engine/records.h"
#include "host/call.h"

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void);
void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* sample);
