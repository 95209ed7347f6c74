/*
 * Tests the service that bridges INVOKE and CREATE requests to a .NET assembly, checking replies
 * byte for byte and recording every call that reaches the assembly. Wire builds the big-endian
 * inner buffers, and Invoke and Create wrap them in length-prefixed requests. A fake runtime host,
 * installed through ResetForTesting in SetUp, registers plain functions through NativeDlgtHandler.
 * Those functions log each call into the FakeAssembly reached through g_fake. Each test sends
 * requests through rurInvokeHandler and compares the reply with ToHex and the call log with Calls,
 * which drains the log so that each check sees only the calls made since the previous one.
 */
#include "protocol/protocol-invoke.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/service_request.h"
#include "items.h"
#include "protocol/dotnetinvoke/cobol-variant.h"
#include "protocol/dotnetinvoke/dotnet-invoke.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "util/log.h"

using namespace dotnetinvoke;
using namespace win;

namespace {

using R = ServiceRequest;

// ---- Request bytes ----

// Big-endian fields of the buffer inside INVOKE and CREATE.
class Wire {
 public:
  // Each writer appends its value most significant byte first through Put and returns the builder,
  // so fields chain in wire order.
  Wire& U8(uint8_t v) { return Put(v, 1); }
  Wire& U16(uint16_t v) { return Put(v, 2); }
  Wire& U32(uint32_t v) { return Put(v, 4); }
  Wire& Raw(const std::string& s) {
    _bytes += s;
    return *this;
  }
  // A short-length string with its NUL (the form CREATE ignores).
  Wire& StrEx(const std::string& s) { return U8(static_cast<uint8_t>(s.size() + 1)).Raw(s).U8(0); }
  // The same length without the NUL on the wire (the create strings).
  Wire& StrEx2(const std::string& s) { return U8(static_cast<uint8_t>(s.size() + 1)).Raw(s); }
  // A parameter record and its extension record.
  Wire& Param(const util::ParamInfo& item, uint16_t type, uint16_t reserved = 0) {
    // The fixed head of a parameter record: two words, the second being the item's size, then the
    // kind as a 16-bit value and the attribute and scale bytes, followed by the item's value.
    U32(0).U32(item.size).U16(item.kind).U8(item.attr).U8(item.scale);
    // Binary items write as many bytes as the binary holds, taken from a 64-bit copy of it; text
    // items write their text as it stands.
    if (!item.binary.empty()) {
      uint64_t bits = 0;
      std::memcpy(&bits, item.binary.data(), item.binary.size());
      Put(bits, static_cast<int>(item.binary.size()));
    } else if (item.text) {
      Raw(*item.text);
    }
    // The extension record: mode, the type code, and three more 16-bit words. `reserved` fills the
    // fourth word so that a test can make it non-zero.
    return U16(item.mode).U16(type).U16(0).U16(reserved).U16(0);
  }
  const std::string& Bytes() const { return _bytes; }

 private:
  // Writes the low `width` bytes of `v`, the highest first; for example Put(0x000D, 2) appends 00
  // 0D.
  Wire& Put(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) _bytes += static_cast<char>(v >> (8 * i));
    return *this;
  }
  std::string _bytes;
};

// Pairs a parameter item with the type code written into its extension record.
struct Arg {
  util::ParamInfo item;
  uint16_t type;
};

// INVOKE of `member` on `handle` with the access kind and arguments.
R Invoke(uint32_t accessKind, const std::string& member, std::vector<Arg> args = {}, uint32_t handle = 0x40000000) {
  Wire inner;
  // Header: a zero word, the access kind, a flag byte of 0 (so no spare 16-bit field follows),
  // another zero word, and the argument count.
  inner.U32(0).U32(accessKind).U8(0).U32(0).U32(static_cast<uint32_t>(args.size()));
  for (const Arg& arg : args) inner.Param(arg.item, arg.type);
  // Trailer: a zero word, the object handle and a zero byte.
  inner.U32(0).U32(handle).U8(0);
  // The member name and its 32-bit length go on the wire only when the 0x80 bit is set. The "no
  // member bit" row shows that such a request calls nothing and answers 0.
  if (accessKind & 0x80) inner.U32(static_cast<uint32_t>(member.size())).Raw(member);
  R request(kInvokeInvoke);
  // The outer request carries the inner buffer behind its 32-bit byte length.
  request.U32(static_cast<uint32_t>(inner.Bytes().size())).Bytes(inner.Bytes());
  return request;
}

// CREATE with the nine create strings and a decimal point.
R Create(std::vector<std::string> strings, char point = ',') {
  // Pads the list with empty strings up to nine, so callers name only the leading strings.
  strings.resize(9);
  Wire inner;
  // Four NUL-terminated strings and two words lead the buffer, then the decimal-point byte that
  // later invocations use to read scaled text.
  inner.StrEx("a").StrEx("b").StrEx("").StrEx("d").U32(1).U32(2).U8(static_cast<uint8_t>(point));
  for (const std::string& s : strings) inner.StrEx2(s);
  inner.U32(0).U32(77);
  R request(kInvokeCreate);
  request.U32(static_cast<uint32_t>(inner.Bytes().size())).Bytes(inner.Bytes());
  return request;
}

// Puts the assembly in string 0, the class in string 1 and the namespace in string 6. The create
// tests show these three reaching LoadEntity and LoadNameSpaceClass.
R CreateClass(const std::string& nameSpace, const std::string& className) {
  return Create({"Assembly.dll", className, "", "", "", "", nameSpace});
}

// Renders each byte as two upper-case hex digits, so an empty reply gives "" while a missing one
// gives "<no reply>".
std::string ToHex(const std::optional<std::string>& reply) {
  if (!reply) return "<no reply>";
  std::string out;
  char hex[4];
  for (unsigned char c : *reply) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    out += hex;
  }
  return out;
}

// ---- The fake helper assembly ----

std::string ShowArray(SAFEARRAY* array) {
  // Shows only the first dimension, with each element rendered by Show and separated by spaces; a
  // null array shows as "null".
  std::string out = "[";
  if (array == nullptr) return "null";
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    out += (i ? " " : "") + Show(static_cast<VARIANT*>(array->pvData)[i]);
  return out + "]";
}

// Scripted behaviour of the fake assembly; the fixture owns one instance per test.
struct FakeAssembly {
  std::vector<std::string> calls;
  // Object ids handed out by LoadEntity, starting at 1. Handles in replies are id + 0x3FFFFFFF, so
  // id 1 answers 40000000.
  int32_t nextObjectId = 1;
  int32_t loadEntityResult = 0;
  std::map<std::string, int32_t> classResults;  // by qualified name; default 0
  int32_t execResult = 0;
  // Fills the results array (count + 1 elements) of ExecFunction.
  std::function<void(VARIANT* results, int32_t count)> fill;
  // When false, the start-up registers only ExecFunction and GetLastErrorMessage.
  bool registerAll = true;
};
// The fake functions are plain function pointers with no context, so they reach the fixture's
// FakeAssembly through this pointer; SetUp sets it and TearDown clears it.
FakeAssembly* g_fake = nullptr;

// Logs the seven strings in the order received. The create test shows which create strings land in
// each position and that a leading "@" is stripped.
int32_t FakeLoadEntity(BSTR s0, BSTR s4, BSTR s7, BSTR s5, BSTR s8, BSTR s2, BSTR s3, int32_t* objectId) {
  std::string call = "LoadEntity";
  for (BSTR s : {s0, s4, s7, s5, s8, s2, s3}) call += " " + Utf8FromBstr(s);
  g_fake->calls.push_back(call);
  // A negative result returns before an id is taken, so a failed LoadEntity does not advance
  // nextObjectId.
  if (g_fake->loadEntityResult < 0) return g_fake->loadEntityResult;
  *objectId = g_fake->nextObjectId++;
  return 0;
}

int32_t FakeLoadNameSpaceClass(BSTR name, int32_t a, int32_t b, SAFEARRAY** arguments) {
  std::string qualified = Utf8FromBstr(name);
  // The two integers print back to back, so values 0 and 0 show as "00".
  g_fake->calls.push_back("LoadNameSpaceClass " + qualified + " " + std::to_string(a) + std::to_string(b) + " " +
                          ShowArray(*arguments));
  auto it = g_fake->classResults.find(qualified);
  // An unlisted class name loads with result 0.
  return it == g_fake->classResults.end() ? 0 : it->second;
}

// The results array has count + 1 slots. The slots below count hold by-reference write-backs, and
// slot count holds the return value.
int32_t FakeExecFunction(int32_t objectId, BSTR member, SAFEARRAY** arguments, int32_t* typeCodes, int32_t count,
                         SAFEARRAY** results) {
  std::string call = "Exec " + std::to_string(objectId) + " " + Utf8FromBstr(member) + " " + ShowArray(*arguments);
  for (int32_t i = 0; i < count; ++i) call += " " + std::to_string(typeCodes[i]);
  EXPECT_EQ((*results)->rgsabound[0].cElements, static_cast<ULONG>(count + 1));
  // Checks that the bridge passes in a results array with no i4 values before the call.
  EXPECT_EQ(ShowArray(*results).find("i4"), std::string::npos) << "results start empty";
  g_fake->calls.push_back(call);
  if (g_fake->fill) g_fake->fill(static_cast<VARIANT*>((*results)->pvData), count);
  return g_fake->execResult;
}

const char* FakeLastError() { return "fake failure"; }

// The fake runtime's state: whether it is running, what starting it returns, and one line per
// assembly start-up.
struct FakeHost {
  bool started = false;
  HRESULT startResult = S_OK;
  std::vector<std::string> startUps;
};

class InvokeService : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &_fake;
    // The four callbacks answer whether the runtime runs, start it, run the assembly's start-up
    // method, and give the error text.
    DotNetInvoke::GetInstance().ResetForTesting(RuntimeHost{
        [this] { return _host.started; },
        [this] {
          // The runtime counts as started only when startResult succeeds, so a failed start is
          // tried again on the next request.
          _host.started = !FAILED(_host.startResult);
          return _host.startResult;
        },
        [this](std::string_view assembly, std::string_view type, std::string_view method, std::string_view arg) {
          _host.startUps.push_back(std::string(assembly) + " " + std::string(type) + " " + std::string(method) +
                                   " '" + std::string(arg) + "'");
          // Registering by name is what makes the fake functions callable. ExecFunction and
          // GetLastErrorMessage are always registered.
          NativeDlgtHandler("ExecFunction", reinterpret_cast<void*>(&FakeExecFunction));
          NativeDlgtHandler("GetLastErrorMessage", reinterpret_cast<void*>(&FakeLastError));
          if (_fake.registerAll) {
            NativeDlgtHandler("LoadEntity", reinterpret_cast<void*>(&FakeLoadEntity));
            NativeDlgtHandler("LoadNameSpaceClass", reinterpret_cast<void*>(&FakeLoadNameSpaceClass));
          }
          return S_OK;
        },
        [] { return std::string("no runtime here"); },
    });
  }
  void TearDown() override {
    // An empty host leaves the singleton without the fake runtime between tests.
    DotNetInvoke::GetInstance().ResetForTesting({});
    g_fake = nullptr;
  }

  // Registers the fake functions as the assembly's start-up would.
  void StartFake() { ASSERT_EQ(ToHex(CreateClass("", "Warmup").Send(rurInvokeHandler)), "40000000"); }

  // Joins the logged calls with "; " and clears them.
  std::string Calls() {
    std::string out;
    for (const std::string& call : _fake.calls) out += (out.empty() ? "" : "; ") + call;
    _fake.calls.clear();
    return out;
  }

  FakeAssembly _fake;
  FakeHost _host;
};

// An empty return-value record and the object flag.
const char* kNoResult = "00000000 00000000 0000 00 00000000 00";

// The reply of Add(2, 3).
const char* kAddReply =
    "00000001"
    "00000000 00000004 000D 00 00 00000002 0000  0003 0000 0000 0000"
    "00000000 00000004 000D 00 00 00000003 0000  0003 0000 0000 0000"
    "00000001 00000000 0000 0A 00000000 35"
    "00";

// Each row sets up the fake's answer, sends one request, and checks the exact reply bytes and the
// assembly calls it caused.
TEST_F(InvokeService, InvokeRepliesByteForByte) {
  StartFake();
  Calls();
  // Makes a fill that stores `value` in the return slot, results[count].
  auto returns = [](VARIANT value) {
    return [value](VARIANT* results, int32_t count) { results[count] = value; };
  };
  VARIANT five, seven, half, object;
  VariantInit(&five);
  five.vt = VT_I4;
  five.lVal = 5;
  seven = five;
  seven.lVal = 7;
  VariantInit(&half);
  half.vt = VT_R8;
  half.dblVal = 0.5;
  object = five;
  object.lVal = 3;
  // Each of these shows as i4:2 or i4:3 in the call log with type code 3.
  const Arg two{BinaryItem(13, 4, 2), VT_I4}, three{BinaryItem(13, 4, 3), VT_I4};
  // Invoked, without arguments or a return value.
  const std::string called = Hex("00000001") + Hex(kNoResult);
  // In a row, `reply` nullopt means no answer at all, distinct from an empty string; ToHex keeps
  // the two apart.
  const struct {
    const char* what;
    R request;
    std::function<void()> setUp;
    std::optional<std::string> reply;
    std::string calls;
  } rows[] = {
      {"Add", Invoke(0x81, "Add", {two, three}), [&] { _fake.fill = returns(five); }, Hex(kAddReply),
       "Exec 1 Add [i4:2 i4:3] 3 3"},
      {"no member bit", Invoke(1, "Add", {two, three}), nullptr, Hex("00000000"), ""},
      {"access kind 0", Invoke(0, "Add"), nullptr, Hex("00000000"), ""},
      {"get with @", Invoke(0x84, "@Name"), nullptr, called,
       "Exec 1 get_Name []"},
      {"set", Invoke(0x82, "Name"), nullptr, called,
       "Exec 1 set_Name []"},
      {"set by reference", Invoke(0x83, "@@Name"), nullptr, called,
       "Exec 1 set_@Name []"},
      {"field get", Invoke(0x86, "F"), nullptr, called,
       "Exec 1 brannixfld_get_F []"},
      {"field set", Invoke(0x87, "F"), nullptr, called,
       "Exec 1 brannixfld_set_F []"},
      {"kind 5 plain", Invoke(0x85, "M"), nullptr, called,
       "Exec 1 M []"},
      {"kind above 7 plain", Invoke(0x89, "@M"), nullptr, called,
       "Exec 1 M []"},
      {"other handle", Invoke(0x81, "M", {}, 0x40000004), nullptr,
       called, "Exec 5 M []"},
      {"by-reference written back", Invoke(0x81, "Ref", {{BinaryItem(13, 4, 1), 0x4003}, three}),
       [&] { _fake.fill = [&](VARIANT* r, int32_t) { r[0] = seven; r[1] = seven; }; },
       Hex("00000001"
           "00000000 00000004 000D 00 00 00000007 0000  4003 0000 0000 0000"
           "00000000 00000004 000D 00 00 00000003 0000  0003 0000 0000 0000"
           "00000000 00000000 0000 00 00000000 00"),
       "Exec 1 Ref [i4:1 i4:3] 16387 3"},
      {"object handle argument", Invoke(0x81, "Use", {{BinaryItem(13, 4, 5 + 0x3FFFFFFF), 69}}), nullptr,
       Hex("00000001 00000000 00000004 000D 00 00 40000004 0000 0045 0000 0000 0000"
           "00000000 00000000 0000 00 00000000 00"),
       "Exec 1 Use [ui4:5] 69"},
      {"double result", Invoke(0x81, "Half"), [&] { _fake.fill = returns(half); },
       Hex("00000001 00000008 00000000 0000 1B 00000000 3FE0000000000000 00"), "Exec 1 Half []"},
      {"object result answers its handle", Invoke(0x81, "Make"),
       [&] {
         // An object returned with execResult 1 is answered as its handle in decimal text: id 3
         // gives 3 + 0x3FFFFFFF = 1073741826.
         _fake.fill = returns(object);
         _fake.execResult = 1;
       },
       Hex("00000001 0000000A 00000000 0000 0A 00000000") + "1073741826" + Hex("00"), "Exec 1 Make []"},
      {"failure answers 0", Invoke(0x81, "Throws", {two}), [&] { _fake.execResult = -1; }, Hex("00000000"),
       "Exec 1 Throws [i4:2] 3"},
      {"next call works", Invoke(0x81, "Add", {two, three}), [&] { _fake.fill = returns(five); }, Hex(kAddReply),
       "Exec 1 Add [i4:2 i4:3] 3 3"},
      {"argument conversion fails", Invoke(0x81, "M", {{TextItem(16, "abc"), VT_I4}}), nullptr, Hex("00000000"),
       ""},
      {"unsupported argument type", Invoke(0x81, "M", {{TextItem(16, "abc"), 9}}), nullptr, Hex("00000000"), ""},
      {"empty outer buffer", R(kInvokeInvoke).U32(0), nullptr, Hex("00000000"), ""},
      {"no outer buffer", R(kInvokeInvoke), nullptr, std::string(), ""},
      {"short outer buffer", R(kInvokeInvoke).U32(10).U32(0), nullptr, std::string(), ""},
      {"method 4", R(4).U32(0), nullptr, std::nullopt, ""},
      {"method 0", R(0), nullptr, std::nullopt, ""},
      {"no method", R(), nullptr, std::nullopt, ""},
      {"add ref", R(kInvokeObjectAddRef).U32(0x40000000), nullptr, std::string("{\"response\": true}"), ""},
      {"add ref short", R(kInvokeObjectAddRef).U16(1), nullptr, std::string("{\"response\": false}"), ""},
  };
  // Every row starts with no fill and result 0, so the failure row's -1 cannot leak into "next
  // call works".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    _fake.fill = nullptr;
    _fake.execResult = 0;
    if (row.setUp) row.setUp();
    std::optional<std::string> reply = row.request.Send(rurInvokeHandler);
    EXPECT_EQ(ToHex(reply), ToHex(row.reply));
    EXPECT_EQ(Calls(), row.calls);
  }
  // The AddRef replies carry no terminating NUL: "{"response": true}" is 18 characters and the
  // false form is 19.
  EXPECT_EQ(R(kInvokeObjectAddRef).U32(1).Send(rurInvokeHandler)->size(), 18u) << "no NUL";
  EXPECT_EQ(R(kInvokeObjectAddRef).Send(rurInvokeHandler)->size(), 19u) << "no NUL";
}

// The inner fields: the optional spare word, counts the request cannot hold,
// short parameters and extension records that are not 0.
TEST_F(InvokeService, UnreadableParametersCallNothing) {
  // Each request here builds its inner buffer by hand to reach fields Invoke cannot vary.
  StartFake();
  Calls();
  auto send = [](const Wire& inner) {
    R request(kInvokeInvoke);
    request.U32(static_cast<uint32_t>(inner.Bytes().size())).Bytes(inner.Bytes());
    return ToHex(request.Send(rurInvokeHandler));
  };
  const util::ParamInfo two = BinaryItem(13, 4, 2);
  // A flag with a non-zero access kind brings the i16 spare field.
  EXPECT_EQ(send(Wire().U32(0).U32(0x81).U8(1).U16(0xFFFF).U32(0).U32(1).Param(two, VT_I4).U32(0).U32(0x40000000).U8(0)
                     .U32(1).Raw("M")),
            ToHex(Hex("00000001 00000000 00000004 000D 00 00 00000002 0000 0003 0000 0000 0000") + Hex(kNoResult)));
  // Even with the spare field present, the parameter and member are read and the call goes out.
  EXPECT_EQ(Calls(), "Exec 1 M [i4:2] 3");
  // Every parameter needs 22 bytes: a count beyond what is left sizes nothing.
  EXPECT_EQ(send(Wire().U32(0).U32(0x81).U8(0).U32(0).U32(0xFFFFFFFF).Param(two, VT_I4).U32(0).U32(0).U8(0)),
            "00000000");
  // A count of 2 with only one record present answers 0 without calling.
  EXPECT_EQ(send(Wire().U32(0).U32(0x81).U8(0).U32(0).U32(2).Param(two, VT_I4).U32(0).U32(0).U8(0).U32(1).Raw("M")),
            "00000000");
  // A parameter cut short.
  Wire cut = Wire().U32(0).U32(0x81).U8(0).U32(0).U32(1);
  // Keeps the first 20 bytes of the record and appends four zero bytes, so the record cannot be
  // read whole.
  cut.Raw(Wire().Param(two, VT_I4).Bytes().substr(0, 20)).Raw(std::string(4, '\0'));
  EXPECT_EQ(send(cut), "00000000");
  // The extension record's last two words must be 0.
  EXPECT_EQ(send(Wire().U32(0).U32(0x81).U8(0).U32(0).U32(1).Param(two, VT_I4, 1).U32(0).U32(0).U8(0).U32(1).Raw("M")),
            "00000000");
  // A name longer than the request is empty.
  EXPECT_EQ(send(Wire().U32(0).U32(0x81).U8(0).U32(0).U32(0).U32(0).U32(0x40000000).U8(0).U32(1000).Raw("M")),
            ToHex(Hex("00000001") + Hex(kNoResult)));
  // The overlong name reaches ExecFunction as empty, hence the two spaces before "[]".
  EXPECT_EQ(Calls(), "Exec 1  []");
}

// The first CREATE starts the runtime and the assembly once and creates object 1.
TEST_F(InvokeService, CreateStartsTheAssemblyOnceAndAnswersHandles) {
  R create = Create({"@Asm.dll", "Calc", "s2", "s3", "@s4", "s5", "Ns", "s7", "s8"});
  std::optional<std::string> reply = create.Send(rurInvokeHandler);
  EXPECT_EQ(ToHex(reply), "40000000");
  ASSERT_EQ(_host.startUps.size(), 1u);
  EXPECT_EQ(_host.startUps[0], "Telmora Telmora.CLRControlModule StartUp ''");
  EXPECT_EQ(Calls(), "LoadEntity Asm.dll s4 s7 s5 s8 s2 s3; LoadNameSpaceClass Ns.Calc 00 []");
  // Pending is read without the bridge lock here because no other thread runs.
  EXPECT_EQ(DotNetInvoke::GetInstance().Pending(), nullptr) << "a created object drops the pending record";

  // A second CREATE reuses the started assembly and gets id 2, handle 40000001.
  EXPECT_EQ(ToHex(CreateClass("", "Calc").Send(rurInvokeHandler)), "40000001");
  EXPECT_EQ(_host.startUps.size(), 1u);
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Calc 00 []");
}

// A CTOR invocation stores its arguments in the pending record and answers as if invoked, but
// nothing reaches the assembly.
TEST_F(InvokeService, ConstructorArgumentsWaitForTheCreate) {
  StartFake();
  Calls();
  EXPECT_EQ(ToHex(Invoke(0x81, "CTOR", {{BinaryItem(13, 4, 7), VT_I4}}).Send(rurInvokeHandler)),
            ToHex(Hex("00000001 00000000 00000004 000D 00 00 00000007 0000 0003 0000 0000 0000") + Hex(kNoResult)));
  EXPECT_EQ(Calls(), "") << "nothing goes to .NET before the CREATE";
  ASSERT_NE(DotNetInvoke::GetInstance().Pending(), nullptr);
  EXPECT_EQ(DotNetInvoke::GetInstance().Pending()->state, kStateArguments);

  // A failed CREATE keeps the arguments for the next one.
  _fake.classResults["Ns.Missing"] = -4;
  // Ids still advance: LoadEntity gives the failed Missing object id 2, so the next Calc gets id
  // 3, handle 40000002.
  EXPECT_EQ(CreateClass("Ns", "Missing").Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Ns.Missing 00 [i4:7]");
  EXPECT_EQ(ToHex(CreateClass("Ns", "Calc").Send(rurInvokeHandler)), "40000002");
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Ns.Calc 00 [i4:7]");

  // Used once: the next CREATE constructs without arguments.
  EXPECT_EQ(ToHex(CreateClass("Ns", "Calc").Send(rurInvokeHandler)), "40000003");
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Ns.Calc 00 []");

  // A later CTOR replaces earlier arguments.
  Invoke(0x81, "CTOR", {{BinaryItem(13, 4, 1), VT_I4}}).Send(rurInvokeHandler);
  Invoke(0x81, "CTOR", {{TextItem(16, "x"), VT_BSTR}, {BinaryItem(13, 2, 2), VT_I4}}).Send(rurInvokeHandler);
  EXPECT_EQ(ToHex(CreateClass("", "Calc").Send(rurInvokeHandler)), "40000004");
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Calc 00 [bstr:x i4:2]");
}

// Shows which LoadNameSpaceClass failures cause a second try and which only answer no reply.
TEST_F(InvokeService, CreateFailuresAnswerNothing) {
  // The class name alone is tried when namespace and class are the same name.
  _fake.classResults["Calc.Calc"] = -4;
  // After -4 for "Calc.Calc", the bare "Calc" loads with result 0, and the object keeps id 1.
  EXPECT_EQ(ToHex(CreateClass("Calc", "Calc").Send(rurInvokeHandler)), "40000000");
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Calc.Calc 00 []; "
                     "LoadNameSpaceClass Calc 00 []");
  // Not for other failures, nor for different names.
  _fake.classResults["Ns.Bad"] = -1;
  EXPECT_EQ(CreateClass("Ns", "Bad").Send(rurInvokeHandler), std::nullopt);
  _fake.classResults["Ns.Gone"] = -4;
  EXPECT_EQ(CreateClass("Ns", "Gone").Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ; LoadNameSpaceClass Ns.Bad 00 []; "
                     "LoadEntity Assembly.dll      ; LoadNameSpaceClass Ns.Gone 00 []");
  // LoadEntity failing.
  _fake.loadEntityResult = -3;
  // With LoadEntity failing, no class load follows.
  EXPECT_EQ(CreateClass("", "Calc").Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(Calls(), "LoadEntity Assembly.dll      ");
  _fake.loadEntityResult = 0;
  // An empty string 0 answers nothing and drops the pending record.
  Invoke(0x81, "CTOR", {{BinaryItem(13, 4, 7), VT_I4}}).Send(rurInvokeHandler);
  ASSERT_NE(DotNetInvoke::GetInstance().Pending(), nullptr);
  // The empty string 0 is rejected before any assembly call and clears the stored CTOR arguments.
  EXPECT_EQ(Create({"", "Calc"}).Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(DotNetInvoke::GetInstance().Pending(), nullptr);
  EXPECT_EQ(Calls(), "");
  // Unreadable requests.
  EXPECT_EQ(R(kInvokeCreate).Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(R(kInvokeCreate).U32(100).U32(0).Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(R(kInvokeCreate).U32(0).Send(rurInvokeHandler), std::nullopt);
  // The next request is served.
  EXPECT_EQ(ToHex(CreateClass("", "Calc").Send(rurInvokeHandler)), "40000003");
}

// Drives the bridge directly, under its lock. EnsurePending must supply a pending record before
// LoadNetInterface.
TEST_F(InvokeService, WithoutRuntimeEveryCreateTriesTheStartAgain) {
  _host.startResult = E_FAIL;
  std::lock_guard guard(DotNetInvoke::GetInstance().Lock());
  DotNetInvoke& bridge = DotNetInvoke::GetInstance();
  ASSERT_TRUE(bridge.EnsurePending());
  int32_t objectId = 0;
  // The first failed start and each later one report different codes.
  EXPECT_EQ(bridge.LoadNetInterface(&objectId), kStartFailedFirst);
  EXPECT_EQ(bridge.LoadNetInterface(&objectId), kStartFailedAgain);
  // The assembly start-up never runs while the runtime is down.
  EXPECT_TRUE(_host.startUps.empty());
  // Once the runtime starts, the assembly is started and objects are made.
  _host.startResult = S_OK;
  EXPECT_EQ(bridge.LoadNetInterface(&objectId), 0);
  EXPECT_EQ(objectId, 1);
  EXPECT_EQ(_host.startUps.size(), 1u);
}

// Captures the debug log of a CREATE whose runtime fails to start.
TEST_F(InvokeService, CreateWithoutRuntimeAnswersNothingAndServesTheNextRequest) {
  _host.startResult = E_FAIL;
  std::string log;
  int level = util::GetLogLevel();
  util::SetLogLevel(util::kLogDebug);
  util::LogSink previous = util::SetLogSink([&log](const util::LogRecord& record) {
    log += std::string(record.message) + "|";
  });
  EXPECT_EQ(CreateClass("", "Calc").Send(rurInvokeHandler), std::nullopt);
  // The sink and level are restored before the log is checked, so a failing check cannot leave
  // them changed.
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  EXPECT_EQ(log,
            "INVOKE|CREATE[0]|There was a problem with one of the .NET support libraries.\n"
            ".NET assemblies cannot be loaded:\nno runtime here|\n!!!failed\n|");
  EXPECT_EQ(CreateClass("", "Calc").Send(rurInvokeHandler), std::nullopt);
  // Without a started assembly, the invocation answers 0 and ExecFunction is never reached, while
  // AddRef still answers true.
  EXPECT_EQ(Invoke(0x81, "Add").Send(rurInvokeHandler), Hex("00000000")) << "no ExecFunction without the assembly";
  EXPECT_EQ(R(kInvokeObjectAddRef).U32(1).Send(rurInvokeHandler), "{\"response\": true}");
  EXPECT_EQ(Calls(), "");
}

// The runtime starts, but the missing LoadEntity makes every CREATE fail.
TEST_F(InvokeService, AnAssemblyWithoutLoadEntityIsAStartFailure) {
  _fake.registerAll = false;
  EXPECT_EQ(CreateClass("", "Calc").Send(rurInvokeHandler), std::nullopt);
  EXPECT_EQ(CreateClass("", "Calc").Send(rurInvokeHandler), std::nullopt);
  // Because the runtime reports itself started, the second CREATE does not start it again.
  EXPECT_EQ(_host.startUps.size(), 1u) << "a started runtime is not started again";
  EXPECT_EQ(Calls(), "");
}

TEST_F(InvokeService, TheDecimalPointComesFromCreate) {
  StartFake();
  Calls();
  // Text "12,5" with scale 1 is read using the decimal point of the latest CREATE. With ',' it
  // becomes r8 1.25 with type code 5.
  const Arg scaled{TextItem(1, "12,5", 1), VT_R8};
  EXPECT_EQ(Invoke(0x81, "M", {scaled}).Send(rurInvokeHandler)->substr(0, 4), Hex("00000001"));
  EXPECT_EQ(Calls(), "Exec 1 M [r8:1.25] 5");
  EXPECT_EQ(ToHex(Create({"Assembly.dll", "Calc"}, '.').Send(rurInvokeHandler)), "40000001");
  Calls();
  // After a CREATE with '.', the same text no longer converts, so the call answers 0 and nothing
  // is called.
  EXPECT_EQ(ToHex(Invoke(0x81, "M", {scaled}).Send(rurInvokeHandler)), "00000000");
  EXPECT_EQ(Calls(), "");
}

// Registration names are matched by exact case. The runtime was never started here, yet the
// directly registered ExecFunction serves handle 40000000 as object 1.
TEST_F(InvokeService, LowerCaseRegistrationsRegisterNothing) {
  NativeDlgtHandler("execfunction", reinterpret_cast<void*>(&FakeExecFunction));
  EXPECT_EQ(ToHex(Invoke(0x81, "Add").Send(rurInvokeHandler)), "00000000");
  EXPECT_EQ(Calls(), "");
  NativeDlgtHandler("ExecFunction", reinterpret_cast<void*>(&FakeExecFunction));
  EXPECT_EQ(ToHex(Invoke(0x81, "Add").Send(rurInvokeHandler)).substr(0, 8), "00000001");
  EXPECT_EQ(Calls(), "Exec 1 Add []");
}

}  // namespace
