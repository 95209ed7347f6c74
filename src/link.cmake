# The token cipher: AES and the lenient Base64 decoder from Crypto++.
pkg_check_modules(VNT_CRYPTOPP REQUIRED IMPORTED_TARGET GLOBAL libcrypto++)
target_link_libraries(vntcore PRIVATE PkgConfig::VNT_CRYPTOPP)
# Library calls: libffi builds each call from the parameters' types.
pkg_check_modules(VNT_FFI REQUIRED IMPORTED_TARGET GLOBAL libffi)
target_link_libraries(vntcore PRIVATE PkgConfig::VNT_FFI)
