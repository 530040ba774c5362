#pragma once

#include <cstdint>

#include "engine/binder.h"
#include "engine/records.h"
#include "host/call.h"

// Answers 1 when the data is bound, else 0.
int32_t HOST_CALL Y3D_set_3D_sample_data(SAMPLE3D* sample, const SAMPLE_INFO* info);
