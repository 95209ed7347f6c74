// Workers of several aliases using the bridge at once: invocations run
// outside the bridge lock while another worker captures constructor
// arguments and creates objects under it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/service_request.h"
#include "protocol/dotnetinvoke/dotnet-invoke.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "protocol/protocol-invoke.h"
#include "util/log.h"

using namespace dotnetinvoke;
using namespace win;

namespace {

using R = ServiceRequest;

std::atomic<int32_t> g_nextId{1};
std::atomic<int> g_constructed{0};

int32_t LoadEntity(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, int32_t* objectId) {
  *objectId = g_nextId++;
  return 0;
}

int32_t LoadNameSpaceClass(BSTR, int32_t, int32_t, SAFEARRAY** arguments) {
  // Every creation below captured exactly one constructor argument first.
  if ((*arguments)->rgsabound[0].cElements == 1) ++g_constructed;
  return 0;
}

// Answers the sum of its two VT_I4 arguments.
int32_t ExecFunction(int32_t, BSTR, SAFEARRAY** arguments, int32_t*, int32_t count, SAFEARRAY** results) {
  if (count != 2) return -1;
  auto* in = static_cast<VARIANT*>((*arguments)->pvData);
  auto* out = static_cast<VARIANT*>((*results)->pvData);
  out[2].vt = VT_I4;
  out[2].lVal = in[0].lVal + in[1].lVal;
  return 0;
}

std::string Be(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A signed 4-byte binary parameter of type VT_I4 and its extension record.
std::string Param(uint32_t value) {
  return Be(0) + Be(4) + std::string("\x00\x0D\x00\x00", 4) + Be(value) + std::string("\x00\x00\x00\x03", 4) +
         std::string(6, '\0');
}

R Invoke(const std::string& member, const std::string& params, uint32_t count) {
  std::string inner = Be(0) + Be(0x81) + std::string(1, '\0') + Be(0) + Be(count) + params + Be(0) + Be(0x40000000) +
                      std::string(1, '\0') + Be(static_cast<uint32_t>(member.size())) + member;
  R request(kInvokeInvoke);
  request.U32(static_cast<uint32_t>(inner.size())).Bytes(inner);
  return request;
}

R Create() {
  std::string inner = std::string("\x01\x00\x01\x00\x01\x00\x01\x00", 8) + Be(0) + Be(0) + ",";
  inner += std::string("\x05") + "A.dl" + std::string("\x02") + "C";
  inner += std::string(7, '\x01') + Be(0) + Be(0);
  R request(kInvokeCreate);
  request.U32(static_cast<uint32_t>(inner.size())).Bytes(inner);
  return request;
}

// A started runtime; the test registers the assembly's functions itself.
void UseStartedRuntime() {
  DotNetInvoke::GetInstance().ResetForTesting(RuntimeHost{
      [] { return true; },
      [] { return S_OK; },
      [](std::string_view, std::string_view, std::string_view, std::string_view) { return S_OK; },
      [] { return std::string(); },
  });
}

TEST(InvokeThreads, AliasesInvokeWhileAnotherCreates) {
  UseStartedRuntime();
  NativeDlgtHandler("LoadEntity", reinterpret_cast<void*>(&LoadEntity));
  NativeDlgtHandler("LoadNameSpaceClass", reinterpret_cast<void*>(&LoadNameSpaceClass));
  NativeDlgtHandler("ExecFunction", reinterpret_cast<void*>(&ExecFunction));

  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < 3; ++t) {
    workers.emplace_back([t, &wrong] {
      for (uint32_t i = 0; i < kRounds; ++i) {
        std::optional<std::string> reply = Invoke("Add", Param(t) + Param(i), 2).Send(rurInvokeHandler);
        std::string sum = std::to_string(t + i);
        if (!reply || reply->substr(0, 4) != Be(1) || !reply->ends_with(sum + '\0')) ++wrong;
      }
    });
  }
  workers.emplace_back([&wrong] {
    for (int i = 0; i < kRounds; ++i) {
      if (Invoke("CTOR", Param(7), 1).Send(rurInvokeHandler)->substr(0, 4) != Be(1)) ++wrong;
      if (!Create().Send(rurInvokeHandler)) ++wrong;
    }
  });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(g_constructed.load(), kRounds);
  DotNetInvoke::GetInstance().ResetForTesting({});
}

// The threads the assembly's functions ran on, in call order.
std::mutex g_seenLock;
std::vector<std::thread::id> g_seen;
void Seen() {
  std::lock_guard lock(g_seenLock);
  g_seen.push_back(std::this_thread::get_id());
}
int32_t SeenExecFunction(int32_t id, BSTR name, SAFEARRAY** arguments, int32_t* codes, int32_t count,
                         SAFEARRAY** results) {
  Seen();
  return ExecFunction(id, name, arguments, codes, count, results);
}
const char* SeenLastErrorMessage() {
  Seen();
  return "failed";
}

TEST(InvokeThreads, AWorkerNeverRunsManagedCodeItself) {
  // Entering managed code would make the worker known to the runtime, whose
  // collections then interrupt its library calls with signals. Its calls
  // run on one companion thread of its own, the failure's text included.
  UseStartedRuntime();
  NativeDlgtHandler("ExecFunction", reinterpret_cast<void*>(&SeenExecFunction));
  NativeDlgtHandler("GetLastErrorMessage", reinterpret_cast<void*>(&SeenLastErrorMessage));
  const int level = util::GetLogLevel();  // the failure's text is read for the debug log
  util::SetLogLevel(util::kLogDebug);
  util::LogSink previous = util::SetLogSink([](const util::LogRecord&) {});
  for (int worker = 0; worker < 2; ++worker) {
    SCOPED_TRACE(worker);
    g_seen.clear();
    std::thread::id self;
    std::thread([&] {
      self = std::this_thread::get_id();
      EXPECT_EQ(Invoke("Add", Param(1) + Param(2), 2).Send(rurInvokeHandler)->substr(0, 4), Be(1));
      EXPECT_EQ(Invoke("Add", Param(1), 1).Send(rurInvokeHandler)->substr(0, 4), Be(0));  // fails
      EXPECT_EQ(Invoke("Add", Param(3) + Param(4), 2).Send(rurInvokeHandler)->substr(0, 4), Be(1));
    }).join();
    ASSERT_EQ(g_seen.size(), 4u);  // three calls and the failure's text
    EXPECT_NE(g_seen[0], self);
    for (const std::thread::id& seen : g_seen) EXPECT_EQ(seen, g_seen[0]);
  }
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  DotNetInvoke::GetInstance().ResetForTesting({});
}

}  // namespace
