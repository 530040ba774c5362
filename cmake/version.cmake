# The provider's release version, as the DLL's version resource, the release
# package and the README for game teams name it. The provider answers the
# same number through its "Version" attribute, as 0xMMmm
# (SORVANE_VERSION_NUMBER, given to the provider's code as a definition).
set(SORVANE_VERSION_MAJOR 1)
set(SORVANE_VERSION_MINOR 2)
set(SORVANE_VERSION ${SORVANE_VERSION_MAJOR}.${SORVANE_VERSION_MINOR})
math(EXPR SORVANE_VERSION_NUMBER "(${SORVANE_VERSION_MAJOR} << 8) | ${SORVANE_VERSION_MINOR}"
  OUTPUT_FORMAT HEXADECIMAL)
