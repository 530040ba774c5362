#pragma once

// The calling convention of every registered entry, host function, timer
// callback, end-of-sample callback and COM method. 32-bit Windows uses
// __stdcall for all of them; other platforms keep their default.
#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif
