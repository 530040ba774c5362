#pragma once

#include <cstdint>

// From here on an exception nobody handles is read as a crash reporter reads
// it: "exception CODE at ADDRESS symbols FILE" (where dbghelp took the
// provider's symbols from, or none), then the stack as dbghelp walks it, one
// line per frame, "frame N MODULE ADDRESS FUNCTION FILE:LINE" (FUNCTION and
// FILE "?" where dbghelp knows none; a caller's line is that of its call),
// with the symbols found on symbol_path; then the program ends with exit
// status 3.
void walk_stack_on_crash(const char* symbol_path);

// Pages of the program's own, readable and writable or not accessible at
// all, and their release.
void* map_pages(uint32_t bytes, bool readable);
void unmap_pages(void* pages);
