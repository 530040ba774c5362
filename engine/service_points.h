#pragma once

#include <cstdint>

#include "engine/shared.h"

// Named points inside the two services where a host whose timer thread does
// not hold the host mutex, which the provider stays safe for (the timer
// contract, docs/design.md), may run an entry at any moment. A test runs one
// there through the hook; the provider itself sets none, and then a point
// costs a load and a branch.
enum class SERVICE_POINT : int32_t {
    // The streaming service has given a voice back and calls its end
    // callback next.
    report_after_hold,
    // The position service has read a voice's 3D buffer and worked out its
    // new position, and calls the buffer's SetPosition next.
    position_before_call,
};

using SERVICE_POINT_HOOK = void (*)(SERVICE_POINT point, int32_t slot);

extern shared<SERVICE_POINT_HOOK> service_point_hook; // tests | stream, position

inline void at_service_point(SERVICE_POINT point, int32_t slot) {
    if (const SERVICE_POINT_HOOK hook = service_point_hook.load()) {
        hook(point, slot);
    }
}
