pkg_check_modules(VNT_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_X11)
