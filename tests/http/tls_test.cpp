// TLS on the loopback server: a PEM file made here (self-signed certificate
// and its key), a round trip through it, and the failures of Start.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "server-fixture.h"

namespace testing_transport {
namespace {

namespace fs = std::filesystem;

// Generates a fresh EC key pair on the P-256 curve; each call gives a different key, which the
// mismatch test depends on.
EVP_PKEY* MakeKey() { return EVP_EC_gen("P-256"); }

X509* MakeCertificate(EVP_PKEY* key) {
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                             -1, 0);
  X509_set_issuer_name(certificate, name);
  // Signing comes last because it covers the public key and names set above; any later change
  // would invalidate the signature.
  X509_sign(certificate, key, EVP_sha256());
  return certificate;
}

// Writes certificate and key into one PEM file.
void WritePem(const fs::path& path, X509* certificate, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  PEM_write_X509(file, certificate);
  PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

// A TLS client over a connected test socket.
class TlsClient {
 public:
  // _plain connects over TCP first; the SSL object is then bound to its descriptor, so every TLS
  // byte travels over that socket.
  explicit TlsClient(int port) : _plain(port) {
    _context = SSL_CTX_new(TLS_client_method());
    _ssl = SSL_new(_context);
    SSL_set_fd(_ssl, _plain.Fd());
  }
  // SSL is freed before its context; the socket itself is closed afterwards by the _plain member's
  // destructor.
  ~TlsClient() {
    SSL_free(_ssl);
    SSL_CTX_free(_context);
  }
  bool Handshake() { return SSL_connect(_ssl) == 1; }
  bool Send(std::string_view bytes) {
    // True only when one SSL_write takes the whole buffer.
    return SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  bool Send(const Bytes& bytes) {
    return Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Reads until the text holds `until` or the peer stops.
  std::string ReadUntil(std::string_view until, size_t atLeast = 0) {
    std::string text;
    char chunk[16384];
    // Keeps reading while `until` is absent or fewer than atLeast bytes have arrived; a close or
    // error (count <= 0) ends the loop and returns the partial text.
    while (text.find(until) == std::string::npos || text.size() < atLeast) {
      const int count = SSL_read(_ssl, chunk, sizeof(chunk));
      if (count <= 0) break;
      text.append(chunk, static_cast<size_t>(count));
    }
    return text;
  }
  TestClient& Plain() { return _plain; }

 private:
  TestClient _plain;
  SSL_CTX* _context = nullptr;
  SSL* _ssl = nullptr;
};

class TlsTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The process id and test name keep directories of concurrent runs and tests apart.
    _dir = fs::temp_directory_path() / ("vnt-tls-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(_dir);
    _key = MakeKey();
    _certificate = MakeCertificate(_key);
    WritePem(_dir / "server.pem", _certificate, _key);
    std::ofstream(_dir / "hello.txt") << "hello over tls";
  }
  void TearDown() override {
    // The server stops before the key, certificate and files it was started with are released.
    ServerFixture::TearDown();
    X509_free(_certificate);
    EVP_PKEY_free(_key);
    fs::remove_all(_dir);
  }
  http::ServerContext TlsContext() {
    http::ServerContext context = MakeContext();
    context.pemFile = (_dir / "server.pem").string();
    // Serving from _dir makes hello.txt reachable as /hello.txt.
    context.root = _dir.string();
    return context;
  }

  fs::path _dir;
  EVP_PKEY* _key = nullptr;
  X509* _certificate = nullptr;
};

TEST_F(TlsTest, RoundTripOfAFileAndOfWebSocketMessages) {
  EchoMessages();
  const int port = StartServer(TlsContext());
  {
    TlsClient client(port);
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Send("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string answer = client.ReadUntil("hello over tls");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  }
  // The first client's scope has ended, so this is a second, independent TLS connection.
  TlsClient client(port);
  ASSERT_TRUE(client.Handshake());
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  EXPECT_NE(client.ReadUntil("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
  ASSERT_TRUE(client.Send(TestClient::Frame(http::kOpText, Bytes{'s', 'e', 'c', 'u', 'r', 'e'})));
  const std::string frame = client.ReadUntil("secure");
  // Expected server frame: 0x81 (FIN plus text opcode), 0x06 (unmasked length 6), then the six
  // payload bytes, eight bytes in all.
  EXPECT_EQ(frame, std::string("\x81\x06secure", 8));
}

TEST_F(TlsTest, PlainTextClientGetsNothingFromATlsServer) {
  const int port = StartServer(TlsContext());
  TestClient plain(port);
  EXPECT_TRUE(plain.Send("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // A plaintext request to the TLS port should see the connection closed rather than an answer.
  EXPECT_TRUE(plain.SeesEof());
  // On the closed socket ReadHttpAnswer returns an empty string, so the file text cannot appear.
  EXPECT_TRUE(plain.Get("/hello.txt").find("hello over tls") == std::string::npos);
}

TEST_F(TlsTest, StartFailsOnAMismatchedKeyOrAMissingFile) {
  EVP_PKEY* other = MakeKey();
  // The certificate is paired with a second, unrelated key, so the key check must fail.
  WritePem(_dir / "mismatched.pem", _certificate, other);
  EVP_PKEY_free(other);
  http::ServerContext context = TlsContext();
  context.pemFile = (_dir / "mismatched.pem").string();
  EXPECT_FALSE(_server->Start(&context));
  EXPECT_TRUE(HasLog("The private key does not match the public key certificate"));
  // Stop runs after each failed Start so the last Start, with the valid file, begins from a
  // stopped server.
  _server->Stop();

  context.pemFile = (_dir / "absent.pem").string();
  EXPECT_FALSE(_server->Start(&context));
  EXPECT_TRUE(HasLog("Impossible to open PEM file"));
  _server->Stop();

  context = TlsContext();
  EXPECT_TRUE(_server->Start(&context));
}

TEST_F(TlsTest, PeerResetDuringALargeTlsWriteLeavesTheServerRunning) {
  // 32u << 20 is 33,554,432 bytes, far more than one read drains, so the server is still writing
  // when the reset arrives.
  AnswerWithBigMessage(32u << 20);
  const int port = StartServer(TlsContext());
  {
    TlsClient client(port);
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    client.ReadUntil("\r\n\r\n");
    ASSERT_TRUE(client.Send(TestClient::Frame(http::kOpText, Bytes{'g', 'o'})));
    client.ReadUntil("ZZZZ");  // the first bytes of the big message are on their way
    // SO_LINGER with a zero timeout makes the close send a reset mid-write.
    client.Plain().Reset();
  }
  // Up to 20 seconds for the one big answer to finish; the write failure must then be counted
  // once, and a new handshake must still succeed.
  EXPECT_TRUE(WaitFor([&] { return _bigAnswers == 1; }, 20000));
  EXPECT_EQ(_failedWrites, 1);
  TlsClient next(port);
  EXPECT_TRUE(next.Handshake());
}

}  // namespace
}  // namespace testing_transport
