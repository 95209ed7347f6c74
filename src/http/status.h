// HTTP status numbers and their reason phrases.
#pragma once

#include <cstdint>
#include <string_view>

namespace http {

class Status {
 public:
  enum StatusCode : int32_t {
    kContinue = 100,
    kSwitchingProtocols = 101,
    kOk = 200,
    kNoContent = 204,
    kMovedPermanently = 301,
    kFound = 302,
    kNotModified = 304,
    kBadRequest = 400,
    kForbidden = 403,
    kNotFound = 404,
    kMethodNotAllowed = 405,
    kRequestEntityTooLarge = 413,
    kUpgradeRequired = 426,
    kInternalServerError = 500,
    kNotImplemented = 501,
  };

  // Any number may be held; numbers outside the table have no phrase.
  Status(int32_t code = kOk) : _code(code) {}  // NOLINT: implicit on purpose

  int32_t Code() const { return _code; }
  // The reason phrase; empty for a number missing from the table.
  std::string_view GetDescription() const { return Describe(_code); }
  static std::string_view Describe(int32_t code);

  bool operator==(const Status& other) const = default;

 private:
  int32_t _code;
};

}  // namespace http
