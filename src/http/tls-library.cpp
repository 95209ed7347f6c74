/*
 * Loads the TLS library on the first call and keeps the resulting table in a function-local static
 * that every later call returns. The table is kept only when every function binds and
 * initialisation returns 1.
 */
#include "http/tls-library.h"

namespace http {

const TlsApi* TlsLibrary() {
  static const TlsApi* const api = win::LoadLazyApi<TlsApi>("libssl.so.3", [](void* library, TlsApi& table) {
    bool bound = true;
    VNT_TLS_FUNCTIONS(VNT_LAZY_BIND)
    return bound &&
           table.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  });
  return api;
}

}  // namespace http
