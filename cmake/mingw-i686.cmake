# Cross compiling for 32-bit Windows with mingw-w64 (posix threads, which
# GoogleTest's std::mutex needs); tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(SORVANE_DLLTOOL i686-w64-mingw32-dlltool)
set(SORVANE_OBJDUMP i686-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# SSE2 arithmetic, so that floats round as they do on the native target; the
# stack is realigned on entry because a host built by another compiler only
# promises 4-byte alignment, and SSE spills need 16.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
# Test programs carry their C++ runtime with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs run under Wine the way every Windows program of the project does,
# through the audio session's script, in a session of their own (build/wine)
# that needs no sound servers.
get_filename_component(SORVANE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${SORVANE_SOURCE_ROOT}/tools/audio-session.sh wine ${SORVANE_SOURCE_ROOT}/build/wine)
