# The provider's release version, as the DLL's version resource, the release
# package and the README for game teams name it. The provider answers the
# same number through its "Version" attribute, as 0xMMmm
# (SORVANE_VERSION_NUMBER, given to the provider's code as a definition).
set(SORVANE_VERSION_MAJOR 1)
set(SORVANE_VERSION_MINOR 3)
set(SORVANE_VERSION ${SORVANE_VERSION_MAJOR}.${SORVANE_VERSION_MINOR})
math(EXPR SORVANE_VERSION_NUMBER "(${SORVANE_VERSION_MAJOR} << 8) | ${SORVANE_VERSION_MINOR}"
  OUTPUT_FORMAT HEXADECIMAL)

# The public header states the same release for programs built against it;
# it must agree.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/sorvane/provider.h _sorvane_header_version
  REGEX "^#define SORVANE_VERSION_(MAJOR|MINOR) ")
if(NOT _sorvane_header_version MATCHES "MAJOR ${SORVANE_VERSION_MAJOR};.*MINOR ${SORVANE_VERSION_MINOR}$")
  message(FATAL_ERROR "include/sorvane/provider.h gives the release as "
    "\"${_sorvane_header_version}\"; cmake/version.cmake says ${SORVANE_VERSION}")
endif()
