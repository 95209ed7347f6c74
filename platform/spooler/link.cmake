# The print spooler layer sits on libcups: its headers here; the library is
# opened at the first printer or job request (spooler/cupslibrary.h).
find_package(Cups REQUIRED)
target_include_directories(vntplatform SYSTEM PRIVATE ${CUPS_INCLUDE_DIR})
target_link_libraries(vntplatform PRIVATE ${CMAKE_DL_LIBS})
