// A private folder tree for the file service tests: HOME, XDG folders and
// TMPDIR below one temporary root, which is also the current folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol-file-system.h"
#include "protocol/protocol.h"
#include "tests/support/service_request.h"
#include "util/buffer.h"
#include "worker.h"

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/files-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    _root = name.data();
    for (const char* d : {"home", "config", "data", "tmp", "work"}) std::filesystem::create_directories(_root + "/" + d);
    _saved = {Env("HOME"), Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME"), Env("TMPDIR")};
    setenv("HOME", (_root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (_root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (_root + "/data").c_str(), 1);
    setenv("TMPDIR", (_root + "/tmp").c_str(), 1);
    _cwd = std::filesystem::current_path();
    std::filesystem::current_path(_root + "/work");
    _worker = std::make_shared<Worker>(nullptr, 7, 0);
  }
  void TearDown() override {
    _worker.reset();
    std::filesystem::current_path(_cwd);
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"};
    for (size_t i = 0; i < 4; ++i) {
      if (_saved[i])
        setenv(names[i], _saved[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    }
    std::filesystem::permissions(_root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(_root);
  }

  static std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

  std::string Path(const std::string& relative) const { return _root + "/" + relative; }

  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Path(relative).c_str(), &st) == 0;
  }

  std::string _root;
  std::filesystem::path _cwd;
  std::vector<std::optional<std::string>> _saved;
  std::shared_ptr<Worker> _worker;
};

// Request bytes after the request header: u16 method, then the parameters.
class FsRequest : public RequestBuilder<FsRequest> {
 public:
  explicit FsRequest(uint16_t method) : RequestBuilder(method) {}
  FsRequest& B(bool v) { return U8(v ? 1 : 0); }
  // A block: u32 length, then the bytes.
  FsRequest& Buf(const std::string& s) { return U32(static_cast<uint32_t>(s.size())).Bytes(s); }
  // Runs the handler (another service's too: every request begins with its
  // u16 method): the reply bytes, or none for no reply.
  std::optional<std::string> Send(Worker* worker, ServiceHandler handler = rurFileSystemHandler) const {
    return SendRequest(handler, Data(), worker);
  }
};

// The fixed replies of the service.
constexpr const char* kTrue = "{\"response\": true}";
constexpr const char* kFalse = "{\"response\": false}";
constexpr const char* kNoUpload = "{\"fileId\": 0, \"file_size\": 0, \"block_num\": 0}";

