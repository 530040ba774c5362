/*
 * Drives the position and stream services from two host timers, keeping their handles in
 * provider_state for the stop; a second start before a stop would overwrite them.
 */
#include "engine/service_timers.h"

#include "engine/position_service.h"
#include "engine/provider.h"
#include "engine/stream.h"
#include "engine/timing.h"
#include "host/host_library.h"

void start_service_timers() {
    provider_state.position_timer = ZOR_register_timer(position_service);
    ZOR_set_timer_period(provider_state.position_timer, POSITION_PERIOD_US);
    ZOR_start_timer(provider_state.position_timer);

    provider_state.stream_timer = ZOR_register_timer(stream_service);
    // Calls per second, where the position timer takes a period in microseconds.
    ZOR_set_timer_frequency(provider_state.stream_timer, STREAM_CALLS_PER_SECOND);
    ZOR_start_timer(provider_state.stream_timer);
}

TIMERS_STOPPED stop_service_timers() {
    // No callback comes after its timer is released.
    ZOR_stop_timer(provider_state.position_timer);
    ZOR_release_timer_handle(provider_state.position_timer);
    ZOR_stop_timer(provider_state.stream_timer);
    ZOR_release_timer_handle(provider_state.stream_timer);
    // Built directly in the caller's object: the type has no copy or move, so returning a named
    // local would not compile.
    return TIMERS_STOPPED{};
}
