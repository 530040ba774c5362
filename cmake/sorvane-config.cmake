# The release package's targets for a game's CMake build (3.20 or later):
#
#   find_package(sorvane CONFIG REQUIRED)  # with CMAKE_PREFIX_PATH or sorvane_DIR
#                                          # naming the package's folder
#   target_link_libraries(game PRIVATE sorvane::vyr32)
#
# sorvane::vyr32    the stand-in host library: include/ (the provider's and
#                   the host's headers) and vyr32.dll with its import
#                   library, lib/vyr32.lib for MSVC, lib/libvyr32.a otherwise
# sorvane::provider sorvane.dll, which a program loads at run time and never
#                   links; $<TARGET_FILE:sorvane::provider> is its path, for
#                   copying it beside the program
#
# A 32-bit package: its version file refuses a 64-bit build.
get_filename_component(_sorvane_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET sorvane::vyr32)
  if(MSVC)
    set(_sorvane_implib "${_sorvane_root}/lib/vyr32.lib")
  else()
    set(_sorvane_implib "${_sorvane_root}/lib/libvyr32.a")
  endif()
  add_library(sorvane::vyr32 SHARED IMPORTED)
  set_target_properties(sorvane::vyr32 PROPERTIES
    IMPORTED_LOCATION "${_sorvane_root}/vyr32.dll"
    IMPORTED_IMPLIB "${_sorvane_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_sorvane_root}/include")
  add_library(sorvane::provider MODULE IMPORTED)
  set_target_properties(sorvane::provider PROPERTIES
    IMPORTED_LOCATION "${_sorvane_root}/sorvane.dll")
  unset(_sorvane_implib)
endif()
unset(_sorvane_root)
