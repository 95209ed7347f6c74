# Sound output through ALSA.
pkg_check_modules(VNT_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_ALSA)
