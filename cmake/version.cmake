# The provider's release version, as the DLL's version resource, the release
# package and the README for game teams name it. The provider answers the
# same number through its "Version" attribute (0xMMmm); the dll_version test
# fails when the two part.
set(SORVANE_VERSION_MAJOR 1)
set(SORVANE_VERSION_MINOR 2)
set(SORVANE_VERSION ${SORVANE_VERSION_MAJOR}.${SORVANE_VERSION_MINOR})
