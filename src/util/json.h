// The process-wide JSON writer: objects in insertion order, no indentation
// or line feeds, bytes that are not UTF-8 replaced rather than thrown on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace util {

using Json = nlohmann::ordered_json;

inline std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace util
