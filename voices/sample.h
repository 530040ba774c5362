#pragma once

#include <cstdint>

#include "host/call.h"
#include "host/directsound.h"

// Status codes. The streaming service and the status query look at the low
// byte only, so STATUS_PLAYING_EOS_SENT still counts as playing there; every
// other test compares the whole word.
constexpr uint32_t STATUS_FREE = 1;
constexpr uint32_t STATUS_DONE = 2;
constexpr uint32_t STATUS_PLAYING = 4;
constexpr uint32_t STATUS_STOPPED = 8;
constexpr uint32_t STATUS_PLAYING_EOS_SENT = 0x104;

inline bool status_low_byte_playing(uint32_t status) {
    return (status & 0xFF) == STATUS_PLAYING;
}

constexpr uint32_t LOOP_END_OF_DATA = 0xFFFFFFFFu;
constexpr uint32_t NO_PLAY_CURSOR = 0xFFFFFFFFu;

using EOS_CALLBACK = void(HOST_CALL*)(uint32_t client);

struct VECTOR3 {
    float x;
    float y;
    float z;
};

// One voice. A sample handle given to the host is the address of its record;
// the first word makes it a 3D object handle as well. The field order is part
// of the record's definition.
struct SAMPLE3D {
    int32_t kind;
    uint32_t status;
    const uint8_t* data;
    uint32_t length;
    uint32_t offset;
    int32_t loop_count;
    uint32_t loop_start;
    uint32_t loop_end;
    int32_t volume;
    uint32_t playback_rate;
    int32_t bytes_per_sample;
    int32_t underrun_count;
    VECTOR3 position;
    VECTOR3 face;
    VECTOR3 up;
    VECTOR3 velocity;
    int32_t auto_update;
    float max_distance;
    float min_distance;
    IDirectSoundBuffer* buffer;
    IDirectSound3DBuffer* buffer_3d;
    uint32_t last_play_cursor;
    uint32_t finish_time;
    float obstruction;
    float occlusion;
    float cone_inner_angle;
    float cone_outer_angle;
    int32_t cone_outside_volume;
    int32_t busy;
    EOS_CALLBACK eos_callback;
    uint32_t eos_client;
};

constexpr int MAX_SLOTS = 64;

// Size of a voice buffer and of each of its two halves, in bytes.
constexpr uint32_t VOICE_BUFFER_BYTES = 32768;
constexpr uint32_t HALF_BUFFER_BYTES = 16384;
