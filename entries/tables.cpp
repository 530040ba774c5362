/*
 * Publishes the provider's entries and attributes to the host by name. Two tables of
 * INTERFACE_ENTRY rows are built at run time, their rows made by the two helpers below, and each
 * is handed to NEX_register_interface with its interface name and row count. A function row
 * carries an entry's address, while an attribute row carries a token whose value
 * PROVIDER_query_attribute answers. The host looks an entry up by interface and name, so the
 * quoted texts are part of the contract with it and can't be changed freely.
 */
#include "entries/tables.h"

#include "engine/provider.h"
#include "entries/activation.h"
#include "entries/attributes.h"
#include "entries/auto_update.h"
#include "entries/cone.h"
#include "entries/distances.h"
#include "entries/end_callback.h"
#include "entries/listener.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "entries/speaker.h"
#include "entries/startup.h"
#include "entries/vectors.h"
#include "entries/volume.h"
#include "host/host_library.h"

namespace {

// Deducing F lets entries of differing signatures share one table without a cast at each row. The
// row keeps only the address as an integer, so the signature is lost here: whoever calls through
// it must cast back to the exact type, calling convention included. The last field is the subtype,
// which only attributes use, hence 0.
template <typename F> INTERFACE_ENTRY function(const char* name, F* fn) {
    return {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(fn), 0};
}

// The token takes the field that holds the address in a function row, so the row's kind must be
// read first. Going through intptr_t widens with the sign where pointers are 64 bits: a token of
// -1 would become all one bits, not 0xFFFFFFFF.
INTERFACE_ENTRY attribute(const char* name, int32_t token, uintptr_t subtype) {
    return {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>(name),
            static_cast<uintptr_t>(static_cast<intptr_t>(token)), subtype};
}

// Value kinds the host is told for each attribute.
constexpr uintptr_t SUBTYPE_TEXT = 7;
constexpr uintptr_t SUBTYPE_VERSION = 3;
constexpr uintptr_t SUBTYPE_COUNT = 2;

} // namespace

// Both registrations read provider_state.provider_handle, so it has to be set before this is
// called.
void register_interfaces() {
    // The broker copies the rows during the call, so the tables can live on
    // the stack; the names are static texts.
    const INTERFACE_ENTRY audio[] = {
        attribute("Name", ATTRIBUTE_NAME, SUBTYPE_TEXT),
        attribute("Version", ATTRIBUTE_VERSION, SUBTYPE_VERSION),
        attribute("Maximum supported samples", ATTRIBUTE_MAX_SAMPLES, SUBTYPE_COUNT),
        function("PROVIDER_query_attribute", PROVIDER_query_attribute),
        function("Y3D_startup", Y3D_startup),
        function("Y3D_error", Y3D_error),
        function("Y3D_shutdown", Y3D_shutdown),
        function("Y3D_set_provider_preference", Y3D_set_provider_preference),
        function("Y3D_activate", Y3D_activate),
        function("Y3D_allocate_3D_sample_handle", Y3D_allocate_3D_sample_handle),
        function("Y3D_release_3D_sample_handle", Y3D_release_3D_sample_handle),
        function("Y3D_start_3D_sample", Y3D_start_3D_sample),
        function("Y3D_stop_3D_sample", Y3D_stop_3D_sample),
        function("Y3D_resume_3D_sample", Y3D_resume_3D_sample),
        function("Y3D_end_3D_sample", Y3D_end_3D_sample),
        function("Y3D_set_3D_sample_data", Y3D_set_3D_sample_data),
        function("Y3D_set_3D_sample_volume", Y3D_set_3D_sample_volume),
        function("Y3D_set_3D_sample_playback_rate", Y3D_set_3D_sample_playback_rate),
        function("Y3D_set_3D_sample_offset", Y3D_set_3D_sample_offset),
        function("Y3D_set_3D_sample_loop_count", Y3D_set_3D_sample_loop_count),
        function("Y3D_set_3D_sample_loop_block", Y3D_set_3D_sample_loop_block),
        function("Y3D_3D_sample_status", Y3D_3D_sample_status),
        function("Y3D_3D_sample_volume", Y3D_3D_sample_volume),
        function("Y3D_3D_sample_playback_rate", Y3D_3D_sample_playback_rate),
        function("Y3D_3D_sample_offset", Y3D_3D_sample_offset),
        function("Y3D_3D_sample_length", Y3D_3D_sample_length),
        function("Y3D_3D_sample_loop_count", Y3D_3D_sample_loop_count),
        function("Y3D_set_3D_sample_distances", Y3D_set_3D_sample_distances),
        function("Y3D_3D_sample_distances", Y3D_3D_sample_distances),
        function("Y3D_active_3D_sample_count", Y3D_active_3D_sample_count),
        function("Y3D_3D_open_listener", Y3D_3D_open_listener),
        function("Y3D_3D_close_listener", Y3D_3D_close_listener),
        function("Y3D_3D_open_object", Y3D_3D_open_object),
        // Closing an object is closing the listener: both do nothing.
        function("Y3D_3D_close_object", Y3D_3D_close_listener),
        function("Y3D_set_3D_position", Y3D_set_3D_position),
        function("Y3D_set_3D_velocity", Y3D_set_3D_velocity),
        function("Y3D_set_3D_velocity_vector", Y3D_set_3D_velocity_vector),
        function("Y3D_set_3D_orientation", Y3D_set_3D_orientation),
        function("Y3D_3D_position", Y3D_3D_position),
        function("Y3D_3D_velocity", Y3D_3D_velocity),
        function("Y3D_3D_orientation", Y3D_3D_orientation),
        function("Y3D_3D_update_position", Y3D_3D_update_position),
        function("Y3D_3D_auto_update_position", Y3D_3D_auto_update_position),
    };
    // These entries are found under SAMPLE_SERVICES_NAME. Moving a row to the other table changes
    // the interface a host must ask for, and both row constants with it: 43 and 11 would become 44
    // and 10.
    const INTERFACE_ENTRY sample[] = {
        function("Y3D_set_3D_EOS", Y3D_set_3D_EOS),
        function("Y3D_3D_sample_query_attribute", Y3D_3D_sample_query_attribute),
        function("Y3D_3D_set_sample_preference", Y3D_3D_set_sample_preference),
        function("Y3D_set_3D_speaker_type", Y3D_set_3D_speaker_type),
        function("Y3D_3D_speaker_type", Y3D_3D_speaker_type),
        function("Y3D_set_3D_sample_obstruction", Y3D_set_3D_sample_obstruction),
        function("Y3D_3D_sample_obstruction", Y3D_3D_sample_obstruction),
        function("Y3D_set_3D_sample_occlusion", Y3D_set_3D_sample_occlusion),
        function("Y3D_3D_sample_occlusion", Y3D_3D_sample_occlusion),
        function("Y3D_set_3D_sample_cone", Y3D_set_3D_sample_cone),
        function("Y3D_3D_sample_cone", Y3D_3D_sample_cone),
    };
    // The broker is told the constants, not the arrays' real sizes, so the two must agree. With 44
    // rows and a constant of 43 the last entry would go unregistered; with 42 rows the broker
    // would be told of a row beyond the array's end. Either mistake stops the build here.
    static_assert(sizeof audio / sizeof audio[0] == AUDIO_SERVICES_ROWS, "audio services rows");
    static_assert(sizeof sample / sizeof sample[0] == SAMPLE_SERVICES_ROWS, "sample services rows");
    NEX_register_interface(provider_state.provider_handle, AUDIO_SERVICES_NAME, AUDIO_SERVICES_ROWS,
                           audio);
    NEX_register_interface(provider_state.provider_handle, SAMPLE_SERVICES_NAME,
                           SAMPLE_SERVICES_ROWS, sample);
}
