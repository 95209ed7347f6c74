// The hosted .NET runtime on its own: starting it (and failing to), running
// the helper assembly's StartUp, and the functions it registers called from
// several threads, beside the library-call crash guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/crashguard.h"
#include "protocol/dotnetinvoke/clr-host.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "runtime/library-path.h"
#include "util/log.h"

// The registration entry the helper assembly reaches through its internal
// call: this test records what it registers.
namespace dotnetinvoke {
namespace {
std::mutex g_registeredLock;
std::map<std::string, void*> g_registered;
}  // namespace

int32_t NativeDlgtHandler(const char* name, void* function) {
  static const char* const kKnown[] = {"LoadEntity", "LoadNameSpaceClass", "ExecFunction", "ZelToNetDispose",
                                       "GetLastErrorMessage"};
  for (const char* known : kKnown) {
    if (std::strcmp(name, known) != 0) continue;
    std::lock_guard lock(g_registeredLock);
    g_registered[name] = function;
    return 0;
  }
  return 1;
}
}  // namespace dotnetinvoke

namespace {

using dotnetinvoke::ClrHost;
using namespace win;

template <typename Function>
Function Registered(const char* name) {
  std::lock_guard lock(dotnetinvoke::g_registeredLock);
  const auto found = dotnetinvoke::g_registered.find(name);
  return found == dotnetinvoke::g_registered.end() ? nullptr : reinterpret_cast<Function>(found->second);
}

struct Bstr {
  explicit Bstr(std::string_view text) : value(SysAllocStringUtf8(text)) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// A one-dimensional VARIANT array of the automation layer: destroying it
// frees the BSTRs its elements hold, the assembly's too.
struct VariantArray {
  explicit VariantArray(size_t count) : pointer(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count))) {}
  ~VariantArray() { SafeArrayDestroy(pointer); }
  VARIANT& operator[](size_t i) { return static_cast<VARIANT*>(pointer->pvData)[i]; }
  SAFEARRAY* pointer;
};

VARIANT Int(int32_t value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The runtime started and the helper assembly's StartUp run, once.
ClrHost& StartedHost() {
  static const bool ready = [] {
    ClrHost& host = ClrHost::Instance();
    host.SetRuntimeLocation("", "");
    const char* deliverables = std::getenv("VNT_OUTPUT_DIR");  // where Telmora.dll is
    rurSetRuntimeLibraryFolder(deliverables != nullptr ? deliverables : "");
    return host.Start() == S_OK && host.InvokeStaticMethod("Telmora", "Telmora.CLRControlModule", "StartUp", "") == S_OK;
  }();
  EXPECT_TRUE(ready) << ClrHost::Instance().LastError();
  return ClrHost::Instance();
}

// Runs first: a runtime that cannot start leaves the host unstarted and the
// next start tries again.
TEST(ClrHostTest, FailedStartsAreRetriedUntilTheRuntimeStarts) {
  ClrHost& host = ClrHost::Instance();
  ASSERT_FALSE(host.IsStarted()) << "this test must run before the runtime is started";

  host.SetRuntimeLocation("libmonosgen-vnt-missing.so.1", "");
  EXPECT_EQ(host.Start(), E_FAIL);
  EXPECT_FALSE(host.IsStarted());
  EXPECT_NE(host.LastError().find("libmonosgen-vnt-missing.so.1"), std::string::npos) << host.LastError();

  host.SetRuntimeLocation("", "/nonexistent-vnt-mono");
  EXPECT_EQ(host.Start(), E_FAIL);
  EXPECT_FALSE(host.IsStarted());
  EXPECT_NE(host.LastError().find("/nonexistent-vnt-mono/mono/4.5/mscorlib.dll is missing"), std::string::npos)
      << host.LastError();
  EXPECT_TRUE(FAILED(host.InvokeStaticMethod("Telmora", "Telmora.CLRControlModule", "StartUp", "")));

  host.SetRuntimeLocation("", "");
  EXPECT_EQ(host.Start(), S_OK) << host.LastError();
  EXPECT_TRUE(host.IsStarted());
  EXPECT_EQ(host.LastError(), "");
  EXPECT_EQ(host.Start(), S_OK);
}

TEST(ClrHostTest, StartUpRegistersTheFiveFunctionsAndLogsWhenAsked) {
  ClrHost& host = StartedHost();
  for (const char* name : {"LoadEntity", "LoadNameSpaceClass", "ExecFunction", "ZelToNetDispose", "GetLastErrorMessage"})
    EXPECT_NE(Registered<void*>(name), nullptr) << name;

  // ";log-<pid>" turns the assembly's log on: its lines reach the program's log.
  std::vector<std::string> lines;
  std::mutex linesLock;
  const int level = util::GetLogLevel();
  util::SetLogLevel(util::kLogTrace);
  util::LogSink previous = util::SetLogSink([&](const util::LogRecord& record) {
    std::lock_guard lock(linesLock);
    lines.emplace_back(record.message);
  });
  EXPECT_EQ(host.InvokeStaticMethod("Telmora", "Telmora.CLRControlModule", "StartUp", ";log-42"), S_OK);
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Telmora: StartUp ;log-42"), lines.end());
  // Quiet again for the other tests.
  EXPECT_EQ(host.InvokeStaticMethod("Telmora", "Telmora.CLRControlModule", "StartUp", ""), S_OK);
}

TEST(ClrHostTest, StaticCallFailuresAnswerAFailureWithText) {
  ClrHost& host = StartedHost();
  const std::string assembly = VNT_DOTNET_TEST_ASSEMBLY;
  struct Case {
    std::string assembly, type, method, expected;
  };
  const Case cases[] = {
      {"NoSuchVntAssembly", "Telmora.CLRControlModule", "StartUp", "NoSuchVntAssembly"},
      {"/nonexistent/Other.dll", "Telmora.CLRControlModule", "StartUp", "/nonexistent/Other.dll"},
      {assembly, "VntTests.Samples.NoSuchType", "Remember", "VntTests.Samples.NoSuchType"},
      {assembly, "VntTests.Samples.Entry", "NoSuchMethod", "Failed to invoke NoSuchMethod"},
      {assembly, "VntTests.Samples.Calculator", "Greet", "Failed to invoke Greet"},  // not static
      {assembly, "VntTests.Samples.Entry", "Throw", "thrown on purpose: abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "." + c.method);
    EXPECT_TRUE(FAILED(host.InvokeStaticMethod(c.assembly, c.type, c.method, "abc")));
    EXPECT_NE(host.LastError().find(c.expected), std::string::npos) << host.LastError();
  }
  EXPECT_EQ(host.InvokeStaticMethod(assembly, "VntTests.Samples.Entry", "Remember", "abc"), S_OK);
}

class RegisteredFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    StartedHost();
    loadEntity = Registered<dotnetinvoke::LoadEntityFn>("LoadEntity");
    loadClass = Registered<dotnetinvoke::LoadNameSpaceClassFn>("LoadNameSpaceClass");
    exec = Registered<dotnetinvoke::ExecFunctionFn>("ExecFunction");
    lastError = Registered<dotnetinvoke::GetLastErrorMessageFn>("GetLastErrorMessage");
    ASSERT_TRUE(loadEntity && loadClass && exec && lastError);
  }

  // A Calculator built with `constructorArgs`; its object id.
  int32_t Create(VariantArray& constructorArgs) {
    Bstr path(VNT_DOTNET_TEST_ASSEMBLY), none("");
    int32_t id = 0;
    EXPECT_EQ(loadEntity(path.value, none.value, nullptr, none.value, none.value, none.value, none.value, &id), 0)
        << lastError();
    Bstr name("VntTests.Samples.Calculator");
    EXPECT_EQ(loadClass(name.value, 0, 0, &constructorArgs.pointer), 0) << lastError();
    return id;
  }

  // Calls a member with arguments passed by value (the call's argument array
  // owns them afterwards).
  int32_t Call(int32_t id, std::string_view member, std::vector<VARIANT> args, VariantArray& results) {
    VariantArray arguments(args.size());
    std::vector<int32_t> codes;
    for (size_t i = 0; i < args.size(); ++i) {
      arguments[i] = args[i];
      codes.push_back(args[i].vt);
    }
    args.clear();
    Bstr name(member);
    return exec(id, name.value, &arguments.pointer, codes.data(), static_cast<int32_t>(codes.size()),
                &results.pointer);
  }

  dotnetinvoke::LoadEntityFn loadEntity = nullptr;
  dotnetinvoke::LoadNameSpaceClassFn loadClass = nullptr;
  dotnetinvoke::ExecFunctionFn exec = nullptr;
  dotnetinvoke::GetLastErrorMessageFn lastError = nullptr;
};

TEST_F(RegisteredFunctions, CreateInvokeAndFailOnAnotherThread) {
  // Not the host's thread: the delegates attach the calling thread themselves.
  std::thread([this] {
    VariantArray constructorArgs(1);
    constructorArgs[0] = Int(7);
    const int32_t id = Create(constructorArgs);
    EXPECT_GE(id, 1);

    VariantArray total(1);
    EXPECT_EQ(Call(id, "get_Total", {}, total), 0) << lastError();
    EXPECT_EQ(total[0].vt, VT_I4);
    EXPECT_EQ(total[0].lVal, 7);

    VariantArray sum(3);
    EXPECT_EQ(Call(id, "Add", {Int(2), Int(3)}, sum), 0) << lastError();
    EXPECT_EQ(sum[2].vt, VT_I4);
    EXPECT_EQ(sum[2].lVal, 5);
    EXPECT_EQ(sum[0].vt, VT_EMPTY);  // by value: nothing comes back

    VariantArray label(1);
    EXPECT_EQ(Call(id, "brannixfld_get_Label", {}, label), 0) << lastError();
    ASSERT_EQ(label[0].vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(label[0].bstrVal), "calculator");

    // A returned object goes into the table: result 1 and its id.
    VariantArray clone(1);
    EXPECT_EQ(Call(id, "Clone", {}, clone), 1) << lastError();
    EXPECT_EQ(clone[0].vt, VT_I4);
    EXPECT_GT(clone[0].lVal, id);

    Bstr missing("VntTests.Samples.NoSuchClass"), path(VNT_DOTNET_TEST_ASSEMBLY);
    int32_t unused = 0;
    ASSERT_EQ(loadEntity(path.value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &unused), 0);
    VariantArray noArgs(0);
    EXPECT_EQ(loadClass(missing.value, 0, 0, &noArgs.pointer), -4);
    EXPECT_NE(std::string(lastError()).find("NoSuchClass"), std::string::npos) << lastError();

    VariantArray failed(2);
    VARIANT why{};
    why.vt = VT_BSTR;
    why.bstrVal = SysAllocStringUtf8("no reason");
    EXPECT_LT(Call(id, "Fail", {why}, failed), 0);
    EXPECT_NE(std::string(lastError()).find("no reason"), std::string::npos) << lastError();
    VariantArray unknown(1);
    EXPECT_LT(Call(id, "NoSuchMember", {}, unknown), 0);
    EXPECT_NE(std::string(lastError()).find("NoSuchMember"), std::string::npos) << lastError();
  }).join();
}

TEST_F(RegisteredFunctions, LoadEntityTakesPathsAndDisplayNames) {
  std::string windowsForm = std::string("C:") + VNT_DOTNET_TEST_ASSEMBLY;
  std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
  struct Case {
    std::string assembly, type;
  };
  const Case loaded[] = {
      {VNT_DOTNET_TEST_ASSEMBLY, "VntTests.Samples.Calculator"},
      {windowsForm, "VntTests.Samples.Calculator"},
      {"../tests/VntDotnetTests.dll", "VntTests.Samples.Calculator"},  // beside the program's folder
      {"mscorlib", "System.Text.StringBuilder"},
      {"System", "System.ComponentModel.Container"},
  };
  for (const Case& c : loaded) {
    SCOPED_TRACE(c.assembly);
    Bstr name(c.assembly), type(c.type);
    int32_t id = 0;
    EXPECT_EQ(loadEntity(name.value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id), 0) << lastError();
    VariantArray none(0);
    EXPECT_EQ(loadClass(type.value, 0, 0, &none.pointer), 0) << lastError();
  }
  for (const char* missing : {"NoSuchVntAssembly", "/nonexistent/Other.dll", "\\\\server\\share\\Other.dll"}) {
    SCOPED_TRACE(missing);
    Bstr name(missing);
    int32_t id = 0;
    EXPECT_LT(loadEntity(name.value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id), 0);
    EXPECT_NE(std::string(lastError()).find(missing), std::string::npos) << lastError();
  }
}

TEST_F(RegisteredFunctions, TwoThreadsRunManagedCodeAtOnce) {
  VariantArray none(0);
  const int32_t id = Create(none);
  // Each call waits for the other (and collects the garbage meanwhile, which
  // stops both threads): both answer 1 only when they ran at the same time.
  int32_t met[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      VariantArray result(3);
      EXPECT_EQ(Call(id, "Meet", {Int(2), Int(20000)}, result), 0) << lastError();
      met[i] = result[2].lVal;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(met[0], 1);
  EXPECT_EQ(met[1], 1);
}

TEST_F(RegisteredFunctions, CrashGuardAndRuntimeEachTakeTheirOwnFaults) {
  VariantArray none(0);
  const int32_t id = Create(none);
  // A fault in native code under the guard fails that call only.
  int signal = 0;
  auto crash = [] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  };
  EXPECT_FALSE(GuardedCall(crash, &signal));
  EXPECT_EQ(signal, SIGSEGV);

  // A fault in managed code (a null reference), even inside a guarded call,
  // is the runtime's: it becomes an exception and a failed call.
  int32_t result = 0;
  auto managedFault = [&] {
    VariantArray failed(2);
    VARIANT nothing{};
    result = Call(id, "Length", {nothing}, failed);
  };
  EXPECT_TRUE(GuardedCall(managedFault, &signal));
  EXPECT_LT(result, 0);
  EXPECT_NE(std::string(lastError()).find("NullReferenceException"), std::string::npos) << lastError();

  // And both still work afterwards.
  EXPECT_FALSE(GuardedCall(crash, &signal));
  VariantArray sum(3);
  EXPECT_EQ(Call(id, "Add", {Int(40), Int(2)}, sum), 0);
  EXPECT_EQ(sum[2].lVal, 42);
}

}  // namespace
