// OpenSSL for the server's TLS, opened when a server is configured for TLS:
// a plain server (the usual case) never maps it.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/lazylib.h"

namespace http {

#define VNT_TLS_FUNCTIONS(X)                                                                                  \
  X(OPENSSL_init_ssl) X(TLS_server_method) X(SSL_CTX_new) X(SSL_CTX_use_PrivateKey_file)                      \
  X(SSL_CTX_use_certificate_file) X(SSL_CTX_check_private_key) X(SSL_CTX_ctrl) X(SSL_CTX_up_ref) X(SSL_CTX_free) \
  X(SSL_new) X(SSL_set_fd) X(SSL_set_accept_state) X(SSL_read) X(SSL_write) X(SSL_get_error) X(SSL_free)        \
  X(ERR_clear_error)

struct TlsApi {
  VNT_TLS_FUNCTIONS(VNT_LAZY_MEMBER)
};

// The library, opened and initialised at the first call; null when it
// cannot be loaded. Anything holding a TLS object got it from here, so
// code handling one may take the table as loaded.
const TlsApi* TlsLibrary();

}  // namespace http
