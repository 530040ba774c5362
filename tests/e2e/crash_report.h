#pragma once

// From here on an exception nobody handles prints its code, its address and
// the module it happened in, and ends the program with exit status 3.
void report_crashes(const char* program);
// What the program is doing, named in the report; a static text.
void crash_context(const char* text);
