#pragma once

// The entries of the provider's two interfaces that the player calls, bound
// by name through the host's broker. Handles are opaque to the player.

#include <cstdint>
#include <string>
#include <vector>

#include "vyr32/provider_types.h"
#include "vyr32/vyr32.h"

constexpr uint32_t STATUS_DONE = 2;

struct ProviderApi {
    vyr32::Entry<uintptr_t(int32_t)> query_attribute;
    vyr32::Entry<int32_t()> startup;
    vyr32::Entry<int32_t()> shutdown;
    vyr32::Entry<int32_t(int32_t)> activate;
    vyr32::Entry<Handle()> allocate;
    vyr32::Entry<void(Handle)> release;
    vyr32::Entry<void(Handle)> start;
    vyr32::Entry<void(Handle)> end;
    vyr32::Entry<int32_t(Handle, const SampleInfo*)> set_data;
    vyr32::Entry<void(Handle, int32_t)> set_volume;
    vyr32::Entry<void(Handle, int32_t)> set_playback_rate;
    vyr32::Entry<void(Handle, int32_t)> set_loop_count;
    vyr32::Entry<void(Handle, int32_t, uint32_t)> set_loop_block;
    vyr32::Entry<uint32_t(Handle)> status;
    vyr32::Entry<void(Handle, float, float)> set_distances;
    vyr32::Entry<Handle()> open_listener;
    vyr32::Entry<void(Handle, float, float, float)> set_position;
    vyr32::Entry<void(Handle, float, float, float)> set_velocity_vector;
    vyr32::Entry<void(Handle, float, float, float, float, float, float)> set_orientation;
    vyr32::Entry<void(Handle, int32_t)> auto_update;
    vyr32::Entry<EndCallback(uint32_t, Handle, EndCallback)> set_end_callback;
    vyr32::Entry<void(int32_t)> set_speaker_type;
    vyr32::Entry<void(Handle, float)> set_obstruction;
    vyr32::Entry<void(Handle, float)> set_occlusion;
    vyr32::Entry<void(Handle, float, float, int32_t)> set_cone;

    // Binds every entry; answers the names of those the provider lacks.
    std::vector<std::string> bind(uint32_t provider);
};
