# The token cipher: AES from Crypto++, linked statically: only the objects it
# needs join the program, where the shared library would map and relocate
# the whole of Crypto++ at every start.
pkg_check_modules(VNT_CRYPTOPP REQUIRED libcrypto++)
find_library(VNT_CRYPTOPP_STATIC NAMES libcrypto++.a libcryptopp.a HINTS ${VNT_CRYPTOPP_LIBRARY_DIRS})
if(VNT_CRYPTOPP_STATIC)
  target_include_directories(vntcore SYSTEM PRIVATE ${VNT_CRYPTOPP_INCLUDE_DIRS})
  target_link_libraries(vntcore PRIVATE ${VNT_CRYPTOPP_STATIC})
else()
  pkg_check_modules(VNT_CRYPTOPP_SHARED REQUIRED IMPORTED_TARGET GLOBAL libcrypto++)
  target_link_libraries(vntcore PRIVATE PkgConfig::VNT_CRYPTOPP_SHARED)
endif()
# Library calls: libffi builds each call from the parameters' types.
pkg_check_modules(VNT_FFI REQUIRED IMPORTED_TARGET GLOBAL libffi)
target_link_libraries(vntcore PRIVATE PkgConfig::VNT_FFI)
