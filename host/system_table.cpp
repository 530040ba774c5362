#include "host/system.h"

// The system services of a test build: through the table the test program
// defines. The DLL never links this file.

uint32_t HOST_CALL system_clock_ms(void) {
    return system_services.clock_ms();
}

void HOST_CALL system_sleep(uint32_t milliseconds) {
    system_services.sleep(milliseconds);
}

uint32_t HOST_CALL system_environment_variable(const char* name, char* value, uint32_t size) {
    return system_services.environment_variable(name, value, size);
}

void HOST_CALL system_debug_line(const char* text) {
    system_services.debug_line(text);
}
