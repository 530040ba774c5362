/*
 * Holds the hook both services call at their named points; null disables it.
 */
#include "engine/service_points.h"

#include "engine/testing.h"

shared<SERVICE_POINT_HOOK> service_point_hook{nullptr};

void set_service_point_hook(SERVICE_POINT_HOOK hook) {
    service_point_hook.store(hook, std::memory_order_seq_cst);
}
