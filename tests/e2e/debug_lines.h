#pragma once

// The lines written with OutputDebugStringA in this process, caught as a
// debugger would see them, for tests of what a library says.

#include <string>
#include <vector>

// From here on every debug line is kept, without its line end.
void keep_debug_lines();
// The lines kept so far.
std::vector<std::string> debug_lines();
