# TLS of the loopback server (OpenSSL 3) and the URL download client
# (libcurl): their headers here; both libraries are opened at their first use
# (http/tls-library.h, http/client.cpp), so a plain idle instance maps neither.
pkg_check_modules(VNT_OPENSSL REQUIRED openssl)
pkg_check_modules(VNT_CURL REQUIRED libcurl)
target_include_directories(vntcore SYSTEM PUBLIC ${VNT_OPENSSL_INCLUDE_DIRS} ${VNT_CURL_INCLUDE_DIRS})
target_link_libraries(vntcore PUBLIC ${CMAKE_DL_LIBS})
