# Cross compiling for 32-bit Windows with clang and lld on mingw-w64's
# headers and libraries: lld writes a PDB, which Visual Studio, WinDbg and
# dbghelp read. The C++ runtime (libstdc++, posix threads, which GoogleTest's
# std::mutex needs) is the one of mingw-w64's GCC, whose folder clang does not
# find by itself: Debian names it after the version and the thread model
# (12-posix), which clang takes for no version. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SORVANE_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${SORVANE_TARGET})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${SORVANE_TARGET})
set(CMAKE_RC_COMPILER ${SORVANE_TARGET}-windres)
set(SORVANE_DLLTOOL ${SORVANE_TARGET}-dlltool)
set(SORVANE_OBJDUMP ${SORVANE_TARGET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${SORVANE_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The folder of mingw-w64's GCC runtime: libstdc++'s headers, libgcc, and
# the crtbegin.o and crtend.o that register a program's unwind tables (the
# ones in mingw-w64's own lib/ do not, and a C++ exception then ends the
# program).
execute_process(COMMAND ${SORVANE_TARGET}-gcc-posix -print-libgcc-file-name
  OUTPUT_VARIABLE SORVANE_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
if(NOT found EQUAL 0 OR NOT EXISTS "${SORVANE_LIBGCC}")
  message(FATAL_ERROR "mingw-w64's GCC runtime not found (${SORVANE_TARGET}-gcc-posix): "
    "run tools/install-deps.sh")
endif()
get_filename_component(SORVANE_GCC_RUNTIME ${SORVANE_LIBGCC} DIRECTORY)
set(cxx_headers ${SORVANE_GCC_RUNTIME}/include/c++)

# SSE2 arithmetic, so that floats round as they do on the native target (and
# the SSE intrinsics are there). A caller built by another compiler only
# promises 4-byte stack alignment, and SSE spills need 16: for 32-bit Windows
# clang assumes 4 and realigns the stack of each function that keeps 16-byte
# data on it, so it needs no -mstackrealign (which would realign every
# function, and keep each from calling on in a tail call). Debug information
# as CodeView for the PDB and as DWARF for gdb and addr2line.
set(flags "-msse2 -mfpmath=sse -gcodeview -gdwarf")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags} -nostdinc++ -isystem ${cxx_headers} \
-isystem ${cxx_headers}/${SORVANE_TARGET} -isystem ${cxx_headers}/backward")
# libstdc++'s threads need winpthread, which GCC's driver adds by itself; lld
# takes a library's members wherever it is named, and none where nothing
# needs them.
# (The compile flags reach the link line too, where clang finds no use for
# those of the compiler.)
set(link "-fuse-ld=lld -B${SORVANE_GCC_RUNTIME} -L${SORVANE_GCC_RUNTIME} -lpthread \
-Wno-unused-command-line-argument")
# Test programs carry their C++ runtime with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link} -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link}")

# Programs run under Wine the way every Windows program of the project does,
# through the audio session's script, in a session of their own (build/wine)
# that needs no sound servers.
get_filename_component(SORVANE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${SORVANE_SOURCE_ROOT}/tools/audio-session.sh wine ${SORVANE_SOURCE_ROOT}/build/wine)
