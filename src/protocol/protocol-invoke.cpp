#include "protocol/protocol-invoke.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/dotnetinvoke/cobol-variant.h"
#include "protocol/dotnetinvoke/dotnet-invoke.h"
#include "protocol/protocol.h"
#include "token.h"
#include "util/buffer.h"
#include "util/log.h"
#include "worker.h"

namespace {

using dotnetinvoke::DotNetInvoke;

// The fields of an INVOKE request. Fields that cannot be read count as 0 (an
// empty name); parameters that cannot all be read leave `readable` false.
struct InvokeRequest {
  uint32_t accessKind = 0;
  std::vector<util::ParamInfo> params;
  std::vector<util::ParamInfoEx> extensions;
  uint32_t handle = 0;
  std::string member;
  bool readable = true;
};

InvokeRequest ReadInvoke(util::BufferReader& reader) {
  InvokeRequest request;
  uint32_t spare = 0;
  reader.GetULong(&spare);
  reader.GetULong(&request.accessKind);
  uint8_t flag = 0;
  reader.GetUChar(&flag);
  if (flag != 0 && request.accessKind != 0) {
    int16_t spareShort = 0;
    reader.GetShort(&spareShort);
  }
  reader.GetULong(&spare);
  uint32_t count = 0;
  reader.GetULong(&count);
  // A count the request cannot hold sizes nothing.
  if (count > reader.Remaining() / kMinInvokeParamBytes) {
    request.readable = false;
    return request;
  }
  request.params.resize(count);
  request.extensions.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!reader.GetParamInfo(&request.params[i]) || !reader.GetParamInfoEx(&request.extensions[i])) {
      request.readable = false;
      return request;
    }
  }
  reader.GetULong(&spare);
  reader.GetULong(&request.handle);
  uint8_t spareByte = 0;
  reader.GetUChar(&spareByte);
  if (request.accessKind & dotnetinvoke::kAccessNamed) {
    uint32_t length = 0;
    reader.GetULong(&length);
    if (length > 0 && !reader.GetBytesAsString(length, &request.member)) request.member.clear();
  }
  return request;
}

// INVOKE: the reply, or none when the pending record cannot be made.
std::optional<std::vector<uint8_t>> Invoke(util::BufferReader& reader) {
  std::vector<uint8_t> reply;
  util::BufferWriter writer(reply);
  std::vector<uint8_t> body;
  if (!reader.GetBuffer(&body)) return reply;  // empty
  util::BufferReader inner(body);
  InvokeRequest request = ReadInvoke(inner);
  util::ReturnInfo returnValue;
  uint8_t objectFlag = 0;
  int32_t result = 0;
  if (request.readable) {
    DotNetInvoke& bridge = DotNetInvoke::GetInstance();
    std::unique_lock<std::mutex> guard(bridge.Lock(), std::defer_lock);
    if (request.member == "CTOR") {
      // Constructor arguments go to the pending record, under the bridge lock.
      guard.lock();
      if (!bridge.EnsurePending()) {
        VNT_LOG_DEBUG("NET_CREATE_PARAMS alloc failed in SetOrGetProp");
        return std::nullopt;
      }
      bridge.Pending()->state = dotnetinvoke::kStateArguments;
    }
    result = bridge.InvokeMember(request.accessKind, request.params, request.extensions, request.handle,
                                 returnValue, request.member, &objectFlag);
  }
  dotnetinvoke::WriteInvokeResult(writer, result, request.params, request.extensions, returnValue, objectFlag);
  return reply;
}

// CREATE: the new object's handle, or none.
std::optional<uint32_t> Create(util::BufferReader& reader) {
  std::vector<uint8_t> body;
  if (!reader.GetBuffer(&body)) return std::nullopt;
  util::BufferReader inner(body);
  DotNetInvoke& bridge = DotNetInvoke::GetInstance();
  std::lock_guard guard(bridge.Lock());
  for (int i = 0; i < 4; ++i) {
    std::string ignored;
    inner.GetStringEx(&ignored);
  }
  uint32_t ignored = 0;
  inner.GetULong(&ignored);
  inner.GetULong(&ignored);
  uint8_t point = 0;
  if (inner.GetUChar(&point)) dotnetinvoke::SetDecimalPoint(static_cast<char>(point));
  if (!bridge.ReadCreateParams(inner)) return std::nullopt;
  uint32_t handle = 0;
  if (bridge.AObjectCreate(&handle) < 0) return std::nullopt;
  bridge.DropPending();
  return handle;
}

// The methods; each reads its parameters after the method code.
uint8_t* InvokeMethod(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::optional<std::vector<uint8_t>> reply = Invoke(*reader);
  if (!reply) return nullptr;
  if (util::IsLogEnabled(util::kLogDebug))
    VNT_LOG_DEBUG("\texit - response:'%s'", HexDump(reply->data(), reply->size()).c_str());
  return rurBinaryReply(*reply, length);
}

uint8_t* CreateMethod(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::optional<uint32_t> handle = Create(*reader);
  if (!handle) return nullptr;
  std::vector<uint8_t> reply;
  util::BufferWriter(reply).PutULong(*handle);
  return rurBinaryReply(reply, length);
}

uint8_t* ObjectAddRef(Worker*, util::BufferReader* reader, uint32_t* length) {
  uint32_t handle = 0;
  // Sent without the NUL that other text replies carry.
  std::string_view text = reader->GetULong(&handle) ? "{\"response\": true}" : "{\"response\": false}";
  return rurBinaryReply({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, length);
}

constexpr ServiceMethod kMethods[] = {
    {kInvokeInvoke, "INVOKE|INVOKE", InvokeMethod},
    {kInvokeCreate, "INVOKE|CREATE", CreateMethod},
    {kInvokeObjectAddRef, "INVOKE|OBJECT_ADDREF", ObjectAddRef},
};

}  // namespace

uint8_t* rurInvokeHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  try {
    *length = 0;
    // A request that ends before its method gets no reply.
    return rurRunMethod({kMethods}, worker, reader, length);
  } catch (...) {
    // Only allocation can throw here; the request then gets no reply.
    VNT_LOG_DEBUG("INVOKE: request dropped, out of memory");
    *length = 0;
    return nullptr;
  }
}
