#include "protocol/protocol-cfgparam.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "print/cobol-print.h"
#include "protocol/protocol.h"
#include "runtime/importruntimefn.h"
#include "runtime/runtimeconfig.h"
#include "ui/application.h"
#include "util/buffer.h"
#include "util/log.h"
#include "util/tolerant-json.h"
#include "worker.h"

namespace {

constexpr std::string_view kTrueReply = "{\"response\": true}";

bool IsType(std::string_view type, const char* name) { return CompareNoCase(std::string(type).c_str(), name) == 0; }

// An integer value within [low, high]; none for any other kind or range.
std::optional<int64_t> IntegerIn(const nlohmann::json& value, int64_t low, int64_t high) {
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(high)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (!value.is_number_integer()) return std::nullopt;
  int64_t v = value.get<int64_t>();
  if (v < low || v > high) return std::nullopt;
  return v;
}

constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min(), kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min(), kInt32Max = std::numeric_limits<int32_t>::max();

// Stores one INIT entry (never replacing a value); false when skipped.
bool StoreInitEntry(const std::string& name, std::string_view type, const nlohmann::json& value) {
  if (IsType(type, "boolean")) {
    if (!value.is_boolean()) return false;
    return ImportRunTimeFn::SetValueBool(name, value.get<bool>() ? 1 : 0, true);
  }
  if (IsType(type, "long")) {
    auto v = IntegerIn(value, kInt32Min, kInt32Max);
    return v && ImportRunTimeFn::SetValueLong(name, static_cast<int32_t>(*v), true);
  }
  if (IsType(type, "string")) {
    if (!value.is_string()) return false;
    return ImportRunTimeFn::SetValueString(name, value.get_ref<const std::string&>(), true);
  }
  if (IsType(type, "byte")) {
    auto v = IntegerIn(value, kInt16Min, kInt16Max);
    return v && ImportRunTimeFn::SetValueByte(name, static_cast<uint8_t>(*v & 0xFF), true);
  }
  if (IsType(type, "tinyint")) {
    auto v = IntegerIn(value, kInt32Min, kInt32Max);
    return v && ImportRunTimeFn::SetValueInt(name, static_cast<int32_t>(*v), true);
  }
  if (IsType(type, "short")) {
    auto v = IntegerIn(value, kInt16Min, kInt16Max);
    return v && ImportRunTimeFn::SetValueShort(name, static_cast<int16_t>(*v), true);
  }
  return false;
}

uint8_t* TrueReply(uint32_t* length) {
  VNT_LOG_DEBUG("\texit - response:'%s'", kTrueReply.data());
  return rurTextReply(kTrueReply, length);
}

void LogNumber(const std::string& name, long long value) {
  VNT_LOG_DEBUG("\tparameters - paramName:'%s', paramValue:'%lld'", RunTimeConfig::NormaliseName(name).c_str(), value);
}

}  // namespace

int rurCfgParamInit(std::string_view document) {
  util::TolerantJsonResult parsed = util::ParseTolerantJson(document);
  if (parsed.errors) VNT_LOG_DEBUG("\tINIT document: %d error(s) ignored", parsed.errors);
  const nlohmann::json& root = parsed.value;
  if (!root.is_object()) return 0;
  int stored = 0;
  for (unsigned i = 0;; ++i) {
    auto member = root.find(std::to_string(i));
    if (member == root.end()) break;
    const nlohmann::json& entry = *member;
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    auto type = entry.find("type");
    auto value = entry.find("value");
    if (name == entry.end() || !name->is_string() || type == entry.end() || !type->is_string() || value == entry.end())
      continue;
    if (StoreInitEntry(name->get<std::string>(), type->get_ref<const std::string&>(), *value)) ++stored;
  }
  return stored;
}

std::string rurAliasStatusText(std::string_view alias, std::string_view browser) {
  if (alias.empty()) return "Status: Waiting for alias";
  return "Status: attached to browser " + std::string(browser) + " with alias " + std::string(alias);
}

namespace {

// The methods; each reads its parameters after the method code.
// LONG, INT and BYTE: a value that cannot be read stores nothing, and the
// answer is true all the same.
template <typename Wire, bool (util::BufferReader::*Get)(Wire*), auto Set>
uint8_t* SetNumber(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string name;
  Wire value = 0;
  if (reader->GetString(&name) && (reader->*Get)(&value)) {
    // INT's unsigned wire value is a signed number.
    using Stored = std::conditional_t<std::is_same_v<Wire, uint32_t>, int32_t, Wire>;
    Stored stored = static_cast<Stored>(value);
    Set(name, stored, false);
    LogNumber(name, stored);
  }
  return TrueReply(length);
}

uint8_t* SetShort(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string name;
  int16_t value = 0;
  if (!reader->GetString(&name) || !reader->GetShort(&value)) return nullptr;
  ImportRunTimeFn::SetValueShort(name, value, false);
  LogNumber(name, value);
  return TrueReply(length);
}

uint8_t* SetString(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string name;
  std::string value;
  if (!reader->GetString(&name) || !reader->GetString(&value)) return nullptr;
  ImportRunTimeFn::SetValueString(name, value, false);
  VNT_LOG_DEBUG("\tparameters - paramName:'%s', paramValue:'%s'", RunTimeConfig::NormaliseName(name).c_str(),
                value.c_str());
  return TrueReply(length);
}

uint8_t* SetBool(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string name;
  uint8_t value = 0;
  if (!reader->GetString(&name) || !reader->GetUChar(&value)) return nullptr;
  ImportRunTimeFn::SetValueBool(name, value ? 1 : 0, false);
  VNT_LOG_DEBUG("\tparameters - paramName:'%s', paramValue:'%s'", RunTimeConfig::NormaliseName(name).c_str(),
                value ? "true" : "false");
  return TrueReply(length);
}

uint8_t* Init(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string document;
  if (!reader->GetLargeString(&document)) return nullptr;
  rurCfgParamInit(document);
  return TrueReply(length);
}

uint8_t* SetAlias(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  if (worker) worker->Browser().clear();
  std::string clientAlias, browser;
  if (!reader->GetLargeString(&clientAlias) || !reader->GetString(&browser)) return nullptr;
  if (worker) worker->Browser() = browser;
  if (ui::Application* app = ui::GetApplication()) app->SetStatus(rurAliasStatusText(clientAlias, browser));
  VNT_LOG_DEBUG("\tparameters - alias:'%s'", clientAlias.c_str());
  return TrueReply(length);
}

constexpr ServiceMethod kMethods[] = {
    {kCfgLong, "CFGP|LONG", SetNumber<int16_t, &util::BufferReader::GetShort, ImportRunTimeFn::SetValueLong>},
    {kCfgShort, "CFGP|SHORT", SetShort},
    {kCfgInt, "CFGP|INT", SetNumber<uint32_t, &util::BufferReader::GetULong, ImportRunTimeFn::SetValueInt>},
    {kCfgString, "CFGP|STRING", SetString},
    {kCfgBool, "CFGP|BOOL", SetBool},
    {kCfgByte, "CFGP|BYTE", SetNumber<uint8_t, &util::BufferReader::GetUChar, ImportRunTimeFn::SetValueByte>},
    {kCfgInit, "CFGP|INIT", Init},
    {kCfgSetAlias, "SET|ALIAS", SetAlias},
};

}  // namespace

uint8_t* rurCfgParamHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  return rurRunMethod({kMethods, kMissingMethodAssertion}, worker, reader, length);
}
