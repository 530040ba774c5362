# The real 32-bit Windows DLL: no C runtime start files, DllMain as the entry
# point, the host functions imported from vyr32.dll by their bare names.

set(VYR32_DEF ${CMAKE_SOURCE_DIR}/host/vyr32.def)
set(VYR32_IMPLIB ${CMAKE_BINARY_DIR}/libvyr32_imports.a)
add_custom_command(OUTPUT ${VYR32_IMPLIB}
  COMMAND ${SORVANE_DLLTOOL} -k -d ${VYR32_DEF} -l ${VYR32_IMPLIB}
  DEPENDS ${VYR32_DEF}
  COMMENT "Import library for the host functions of vyr32.dll")
# The system services, imported under the system's names for the provider's
# own (host/system.h).
set(SYSTEM_IMPLIBS)
foreach(library kernel32 winmm)
  set(def ${CMAKE_SOURCE_DIR}/host/system_${library}.def)
  set(implib ${CMAKE_BINARY_DIR}/libsystem_${library}_imports.a)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${SORVANE_DLLTOOL} -k -d ${def} -l ${implib}
    DEPENDS ${def}
    COMMENT "Import library for the provider's ${library} services")
  list(APPEND SYSTEM_IMPLIBS ${implib})
endforeach()
add_custom_target(vyr32_imports DEPENDS ${VYR32_IMPLIB} ${SYSTEM_IMPLIBS})

enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sorvane.rc.in ${CMAKE_BINARY_DIR}/sorvane.rc @ONLY)
# tools/package.sh names the release after it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sorvane-version.txt CONTENT "${SORVANE_VERSION}\n")

# Nothing unwinds through the provider's frames: it is built without
# exceptions, and no callback it makes may throw (docs/abi.md). So it carries
# no unwind tables. A debugger or a crash reporter walking a 32-bit stack
# follows the frame pointers where it has no frame data (tests/e2e/crash_walk.py),
# so every function keeps one. The debug information names the sources by
# their paths in the source tree, not in the folders of the machine that built
# it.
target_compile_options(sorvane_objects PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-omit-frame-pointer -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/= -fdebug-compilation-dir=.)

add_library(sorvane SHARED $<TARGET_OBJECTS:sorvane_objects> ${CMAKE_BINARY_DIR}/sorvane.rc)
add_dependencies(sorvane vyr32_imports)
set_target_properties(sorvane PROPERTIES PREFIX "" OUTPUT_NAME sorvane
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The PDB beside the DLL: the DLL names it without a folder, so debuggers
# look for it beside the DLL and on their symbol path; its source paths stay
# relative to the source tree. The linker's map of the DLL (every function,
# static ones too, by address) is what tools/package.sh makes sorvane.map
# from: a DLL with a PDB has no symbol table.
set(SORVANE_PDB ${CMAKE_BINARY_DIR}/sorvane.pdb)
set(SORVANE_LINK_MAP ${CMAKE_BINARY_DIR}/sorvane.link.map)
target_link_options(sorvane PRIVATE -nostdlib -nostartfiles -Wl,--entry=_DllMain@12
  -Wl,--no-undefined -Wl,--exclude-all-symbols -Wl,--pdb=${SORVANE_PDB}
  -Wl,--Xlink=-pdbaltpath:sorvane.pdb -Wl,--Xlink=-pdbsourcepath:.
  -Wl,--Xlink=-map:${SORVANE_LINK_MAP})
set_property(TARGET sorvane APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${SORVANE_PDB}
  ${SORVANE_LINK_MAP})
target_link_libraries(sorvane PRIVATE ${VYR32_IMPLIB} ${SYSTEM_IMPLIBS} msvcrt gcc)

# The unit tests link the same objects statically, with the fake host.
add_library(sorvane_units STATIC $<TARGET_OBJECTS:sorvane_objects>
  ${CMAKE_SOURCE_DIR}/host/system_table.cpp)
target_compile_options(sorvane_units PRIVATE ${SORVANE_WARNINGS})
target_include_directories(sorvane_units PUBLIC ${CMAKE_SOURCE_DIR})
