// Windows' C runtime writes "\r\n" for each "\n" of a program's text output;
// ctest reads a test program's list of tests line by line and would take the
// "\r" into every name. Binary output keeps the lines as they are on Linux.

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace {

const int plain_stdout = _setmode(_fileno(stdout), _O_BINARY);

} // namespace
