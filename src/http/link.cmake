# TLS of the loopback server (OpenSSL 3); also Base64 of the handshake.
pkg_check_modules(VNT_OPENSSL REQUIRED IMPORTED_TARGET GLOBAL openssl)
target_link_libraries(vntcore PUBLIC PkgConfig::VNT_OPENSSL)

# The URL download client (libcurl).
pkg_check_modules(VNT_CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
target_link_libraries(vntcore PUBLIC PkgConfig::VNT_CURL)
