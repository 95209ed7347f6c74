# The registry stores its hives in SQLite.
pkg_check_modules(VNT_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(vntplatform PRIVATE PkgConfig::VNT_SQLITE)
