# The registry stores its hives in SQLite: its headers here; the library is
# opened at a hive's first use (registry/sqlitelibrary.h).
pkg_check_modules(VNT_SQLITE REQUIRED sqlite3)
target_include_directories(vntplatform SYSTEM PRIVATE ${VNT_SQLITE_INCLUDE_DIRS})
target_link_libraries(vntplatform PRIVATE ${CMAKE_DL_LIBS})
