// .NET invocation service (request code 120): INVOKE calls a member of a .NET
// object with COBOL items, CREATE makes an object and answers its handle,
// OBJECT_ADDREF only acknowledges a handle. The work is done by the bridge,
// dotnetinvoke::DotNetInvoke.
#pragma once

#include <cstdint>

class Worker;
namespace util {
class BufferReader;
}

enum : uint16_t {
  kInvokeInvoke = 1,
  kInvokeCreate = 2,
  kInvokeObjectAddRef = 3,
};

// Each parameter takes at least this many bytes of an INVOKE request (its
// record and extension record without a value).
constexpr uint32_t kMinInvokeParamBytes = 22;

uint8_t* rurInvokeHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);
