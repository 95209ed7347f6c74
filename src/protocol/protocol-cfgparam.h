// The configuration values service (request code 113): the COBOL runtime's
// configuration values, one at a time or as one INIT document, into the
// process-wide runtime configuration store; and SET|ALIAS, the browser name
// and alias shown in the status text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Worker;
namespace util {
class BufferReader;
}

enum : uint16_t {
  kCfgLong = 1,
  kCfgShort = 2,
  kCfgInt = 3,
  kCfgString = 4,
  kCfgBool = 5,
  kCfgByte = 6,
  kCfgInit = 10,
  kCfgSetAlias = 20,
};

// The ServiceHandler of request code 113.
uint8_t* rurCfgParamHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);

// Applies an INIT document: members "0", "1", ... (up to the first missing
// number), each {"name", "type", "value"}, stored only under names the store
// does not hold yet. Read leniently (util/tolerant-json.h); an entry of an
// unknown type, or whose value is not of its type's kind, is skipped.
// Returns the number of entries stored or kept.
int rurCfgParamInit(std::string_view document);

// The status text of SET|ALIAS.
std::string rurAliasStatusText(std::string_view alias, std::string_view browser);
