#include "player/provider_api.h"

namespace {

constexpr const char* AUDIO = "VYR 3D audio services";
constexpr const char* SAMPLE = "VYR 3D sample services";

template <typename E>
void bind_one(E& entry, uint32_t provider, const char* interface_name, const char* name,
              std::vector<std::string>& missing) {
    if (!entry.bind(provider, interface_name, name)) {
        missing.emplace_back(name);
    }
}

} // namespace

std::vector<std::string> ProviderApi::bind(uint32_t provider) {
    std::vector<std::string> missing;
    bind_one(query_attribute, provider, AUDIO, "PROVIDER_query_attribute", missing);
    bind_one(startup, provider, AUDIO, "Y3D_startup", missing);
    bind_one(shutdown, provider, AUDIO, "Y3D_shutdown", missing);
    bind_one(activate, provider, AUDIO, "Y3D_activate", missing);
    bind_one(allocate, provider, AUDIO, "Y3D_allocate_3D_sample_handle", missing);
    bind_one(release, provider, AUDIO, "Y3D_release_3D_sample_handle", missing);
    bind_one(start, provider, AUDIO, "Y3D_start_3D_sample", missing);
    bind_one(end, provider, AUDIO, "Y3D_end_3D_sample", missing);
    bind_one(set_data, provider, AUDIO, "Y3D_set_3D_sample_data", missing);
    bind_one(set_volume, provider, AUDIO, "Y3D_set_3D_sample_volume", missing);
    bind_one(set_playback_rate, provider, AUDIO, "Y3D_set_3D_sample_playback_rate", missing);
    bind_one(set_loop_count, provider, AUDIO, "Y3D_set_3D_sample_loop_count", missing);
    bind_one(set_loop_block, provider, AUDIO, "Y3D_set_3D_sample_loop_block", missing);
    bind_one(status, provider, AUDIO, "Y3D_3D_sample_status", missing);
    bind_one(set_distances, provider, AUDIO, "Y3D_set_3D_sample_distances", missing);
    bind_one(open_listener, provider, AUDIO, "Y3D_3D_open_listener", missing);
    bind_one(set_position, provider, AUDIO, "Y3D_set_3D_position", missing);
    bind_one(set_velocity_vector, provider, AUDIO, "Y3D_set_3D_velocity_vector", missing);
    bind_one(set_orientation, provider, AUDIO, "Y3D_set_3D_orientation", missing);
    bind_one(auto_update, provider, AUDIO, "Y3D_3D_auto_update_position", missing);
    bind_one(set_end_callback, provider, SAMPLE, "Y3D_set_3D_EOS", missing);
    bind_one(set_speaker_type, provider, SAMPLE, "Y3D_set_3D_speaker_type", missing);
    bind_one(set_obstruction, provider, SAMPLE, "Y3D_set_3D_sample_obstruction", missing);
    bind_one(set_occlusion, provider, SAMPLE, "Y3D_set_3D_sample_occlusion", missing);
    bind_one(set_cone, provider, SAMPLE, "Y3D_set_3D_sample_cone", missing);
    return missing;
}
