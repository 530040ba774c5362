/*
 * Declares the entries that control a sample's playback and report its state.
 */
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"

/* Rewinds offset to 0 before playing, where resume goes on from the stored offset. */
void HOST_CALL Y3D_start_3D_sample(SAMPLE3D* sample);
/* Acts only on a playing voice, while end halts an allocated voice whatever its status. */
void HOST_CALL Y3D_stop_3D_sample(SAMPLE3D* sample);
void HOST_CALL Y3D_resume_3D_sample(SAMPLE3D* sample);
void HOST_CALL Y3D_end_3D_sample(SAMPLE3D* sample);

void HOST_CALL Y3D_set_3D_sample_playback_rate(SAMPLE3D* sample, int32_t rate);
void HOST_CALL Y3D_set_3D_sample_offset(SAMPLE3D* sample, uint32_t offset);
void HOST_CALL Y3D_set_3D_sample_loop_count(SAMPLE3D* sample, int32_t count);
/* With 2-byte samples a start of 5 is stored as 6; end is stored unrounded. */
void HOST_CALL Y3D_set_3D_sample_loop_block(SAMPLE3D* sample, int32_t start, uint32_t end);

/* Can answer done while the stored status still says playing. */
uint32_t HOST_CALL Y3D_3D_sample_status(SAMPLE3D* sample);
uint32_t HOST_CALL Y3D_3D_sample_playback_rate(SAMPLE3D* sample);
uint32_t HOST_CALL Y3D_3D_sample_offset(SAMPLE3D* sample);
uint32_t HOST_CALL Y3D_3D_sample_length(SAMPLE3D* sample);
int32_t HOST_CALL Y3D_3D_sample_loop_count(SAMPLE3D* sample);
int32_t HOST_CALL Y3D_active_3D_sample_count(void);
