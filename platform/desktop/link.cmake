pkg_check_modules(VNT_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_X11)
# Captures: xcb with RandR (errors per request, no process-wide handler).
pkg_check_modules(VNT_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_XCB)
