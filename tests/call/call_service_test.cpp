/*
 * Encodes call-service requests in a big-endian layout, passes them to rurCallHandler and compares
 * the reply bytes with the expected ones. Each parameter is a Param whose Request and Reply forms
 * build the wire bytes; Load and Reply assemble whole messages. SetUp points the runtime library
 * folder at the test library's folder and loads that library by path, so every test starts with
 * one reference on it. TearDown cancels with the all byte until no cancel succeeds, because the
 * loaded list outlives a test. Tables cover value and reference passing, faults, name suffixes,
 * unreadable requests and the calling-convention suffix parser.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "call-function.h"
#include "protocol/protocol-call.h"
#include "runtime/library-path.h"
#include "tests/support/service_request.h"

namespace {

// Full path of the test library; SetUp uses the part before the last '/' as its folder.
const std::string kLibrary = VNT_TEST_LIBRARY;

std::string BE(uint64_t v, int width) {
  // Writes the low `width` bytes, most significant first, and drops higher ones: BE(0x2A, 4) gives
  // 00 00 00 2A.
  std::string out;
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// One parameter: elements 1 to 5, the value (or the reference block), mode.
struct Param {
  // The fields appear on the wire in this order, followed by the value and the mode.
  uint32_t ref = 0;
  uint32_t size = 0;
  uint16_t kind = 0;
  std::string value;  // the value bytes, or the block when ref != 0
  uint16_t mode = 2;

  // Twelve bytes: ref (4), size (4), kind (2) and the two fixed bytes 5A A5.
  std::string Head() const { return BE(ref, 4) + BE(size, 4) + BE(kind, 2) + "\x5A\xA5"; }
  std::string Request() const { return Head() + value + BE(mode, 2); }
  // The reply form: a parameter with a block answers `size` zero bytes and
  // then the block.
  std::string Reply() const {
    // Example: Block(4, "abcde", 1) answers the head, 4 zero bytes, "abcde" and mode 0001.
    return Head() + (ref ? std::string(size, '\0') : std::string()) + value + BE(mode, 2);
  }
};

// The cast keeps the bit pattern, so -1 goes out as FFFFFFFF.
Param I32(int32_t v, uint16_t mode = 2) { return {0, 4, 13, BE(static_cast<uint32_t>(v), 4), mode}; }
Param U16(uint16_t v) { return {0, 2, 14, BE(v, 2)}; }
Param S16(uint16_t v) { return {0, 2, 13, BE(v, 2)}; }
Param S8(uint8_t v) { return {0, 1, 13, BE(v, 1)}; }
Param F64(double d, uint16_t mode = 2) {
  // memcpy takes the floating value's bits unchanged; the row doubling 1.25 expects 2.5 back as
  // 4004000000000000.
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return {0, 8, 23, BE(bits, 8), mode};
}
Param F32(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return {0, 4, 15, BE(bits, 4)};
}
// Kind 0 and size equal to the byte count.
Param Raw(const std::string& bytes, uint16_t mode) { return {0, static_cast<uint32_t>(bytes.size()), 0, bytes, mode}; }
Param Block(uint32_t itemSize, const std::string& block, uint16_t mode) {
  // ref carries the block's length and size the item size, the reverse of how the block's bytes
  // are counted elsewhere.
  return {static_cast<uint32_t>(block.size()), itemSize, 14, block, mode};
}

ServiceRequest Load(const std::string& name, const std::vector<Param>& params) {
  // Name, a U32 parameter count, then each parameter's request form.
  ServiceRequest r(kCallLoad);
  r.S(name).U32(static_cast<uint32_t>(params.size()));
  for (const Param& p : params) r.Bytes(p.Request());
  return r;
}

std::string Reply(int32_t result, const std::vector<Param>& params, int32_t ret, uint32_t err) {
  // Result (4 bytes), each parameter's reply form, the function's return (4) and the last error
  // (4); failed calls expect no parameters.
  std::string out = BE(static_cast<uint32_t>(result), 4);
  for (const Param& p : params) out += p.Reply();
  return out + BE(static_cast<uint32_t>(ret), 4) + BE(err, 4);
}

std::optional<std::string> Call(const std::string& name, const std::vector<Param>& params) {
  return Load(name, params).Send(rurCallHandler);
}

std::optional<std::string> Cancel(const std::string& name, uint8_t all) {
  return ServiceRequest(kCallCancel).S(name).U8(all).Send(rurCallHandler);
}

const std::string kTrue = Z("{\"response\": true}");
const std::string kFalse = Z("{\"response\": false}");

class CallService : public testing::Test {
 protected:
  void SetUp() override {
    rurSetRuntimeLibraryFolder(kLibrary.substr(0, kLibrary.rfind('/')));
    rurSetLibraryCheckProgram(VNT_LIBRARY_CHECK);
    // One load by full path with no parameters; it must answer result 1.
    ASSERT_EQ(Call(kLibrary, {}), Reply(1, {}, 0, 0));
  }
  // The list is process-wide: every test leaves it empty.
  void TearDown() override {
    // Stops at the first answer that is not kTrue, which leaves the list empty.
    while (Cancel("", 1) == kTrue) {
    }
    rurSetRuntimeLibraryFolder("");
    rurSetLibraryCheckProgram("");
  }
};

}  // namespace

TEST_F(CallService, CallsWithValuesAndReferences) {
  struct Row {
    const char* what;
    std::string function;
    std::vector<Param> params;
    std::string reply;
  };
  std::vector<Param> sixteen, seventeen;
  // 1 to 16 sums to 136; the seventeenth argument makes the service answer result 0 without
  // calling.
  for (int i = 1; i <= 16; ++i) sixteen.push_back(I32(i));
  seventeen = sixteen;
  seventeen.push_back(I32(17));
  // Trace of the first row: 2 + 40 = 42 comes back as 0000002A, after both parameters echoed
  // unchanged.
  const Row rows[] = {
      {"two ints by value", "vnttest_add", {I32(2), I32(40)},
       Hex("00000001"
           "00000000 00000004 000D 5AA5 00000002 0002"
           "00000000 00000004 000D 5AA5 00000028 0002"
           "0000002A 00000000")},
      {"unsigned 2 bytes 0xFFFF", "vnttest_u16", {U16(0xFFFF)}, Reply(1, {U16(0xFFFF)}, 65535, 0)},
      {"signed 2 bytes 0xFFFF", "vnttest_s16", {S16(0xFFFF)}, Reply(1, {S16(0xFFFF)}, -1, 0)},
      {"signed 1 byte", "vnttest_s8", {S8(0xFE)}, Reply(1, {S8(0xFE)}, -2, 0)},
      {"double and float", "vnttest_scale", {F64(1.5), F32(2.0f)}, Reply(1, {F64(1.5), F32(2.0f)}, 300, 0)},
      {"int by reference", "vnttest_increment", {I32(41, 1)}, Reply(1, {I32(42, 1)}, 42, 0)},
      {"double by reference", "vnttest_double_it", {F64(1.25, 0)},
       Hex("00000001 00000000 00000008 0017 5AA5 4004000000000000 0000 00000000 00000000")},
      {"block by value: the function gets its address", "vnttest_fill",
       {Block(4, std::string(10, 'x'), 2), I32(10)},
       Hex("00000001"
           "0000000A 00000004 000E 5AA5 00000000 6162636465666768696A 0002"
           "00000000 00000004 000D 5AA5 0000000A 0002"
           "0000000A 00000000")},
      {"block by reference: the item holds its address", "vnttest_fill_item",
       {Block(4, std::string(5, 'x'), 1), I32(5)},
       Reply(1, {Block(4, "abcde", 1), I32(5)}, 5, 0)},
      {"block by reference: what the function wrote beside the address comes back", "vnttest_mark_item",
       {Block(12, "abc", 1)},
       Hex("00000001"
           "00000003 0000000C 000E 5AA5 0000000000000000 5A590000 616263 0001"
           "00000000 00000000")},
      {"raw bytes by reference", "vnttest_sum_bytes", {Raw("\x01\x02\xFF", 0), I32(3)},
       Reply(1, {Raw("\x01\x02\xFF", 0), I32(3)}, 258, 0)},
      {"16 arguments", "vnttest_sum16", sixteen, Reply(1, sixteen, 136, 0)},
      {"17 arguments: nothing called", "vnttest_sum16", seventeen, Reply(0, {}, 0, 0)},
      {"errno becomes the last error", "vnttest_fail_with", {I32(ENOENT)}, Reply(1, {I32(ENOENT)}, -1, 2)},
      {"null dereference", "vnttest_crash", {}, Reply(-1, {}, 0, 998)},
      {"abort", "vnttest_abort", {}, Reply(-1, {}, 0, 998)},
      {"next call on the same library", "vnttest_add", {I32(1), I32(1)}, Reply(1, {I32(1), I32(1)}, 2, 0)},
      {"division by zero", "vnttest_divide", {I32(1), I32(0)}, Reply(-1, {}, 0, 998)},
      {"stack overflow", "vnttest_recurse", {I32(0)}, Reply(-1, {}, 0, 998)},
      {"suffix @W cut", "vnttest_add@W", {I32(1), I32(2)}, Reply(1, {I32(1), I32(2)}, 3, 0)},
      {"suffix @0 cut", "vnttest_add@0", {I32(1), I32(3)}, Reply(1, {I32(1), I32(3)}, 4, 0)},
      {"suffix @__c cut", "vnttest_add@__c", {I32(1), I32(4)}, Reply(1, {I32(1), I32(4)}, 5, 0)},
      {"suffix @8 kept: no such export", "vnttest_add@8", {}, Reply(-1, {}, 0, 0)},
      {"unknown name", "no_such_function_or_library", {}, Reply(-1, {}, 0, 0)},
      {"empty name: never the program itself", "", {}, Reply(-1, {}, 0, 0)},
      {"nothing left of the name but its suffix", "@W", {}, Reply(-1, {}, 0, 0)},
      {"nothing left of the name but .dll", ".dll", {}, Reply(-1, {}, 0, 0)},
      {"exports of dependencies are not the library's", "strlen", {}, Reply(-1, {}, 0, 0)},
  };
  for (const Row& row : rows) {
    // Names the failing row in the failure output.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Call(row.function, row.params), row.reply);
  }
}

TEST_F(CallService, NamesMatchWholeAndReferencesCount) {
  // By bare name, found in the program's folder; then the same library again
  // in other spellings.
  EXPECT_EQ(Call("vnttest", {}), Reply(1, {}, 0, 0));
  // Case and a .dll ending are ignored when a name is matched against loaded libraries.
  EXPECT_EQ(Call("VNTTEST.DLL", {}), Reply(1, {}, 0, 0));
  EXPECT_EQ(Call("VntTest", {}), Reply(1, {}, 0, 0));
  // A function whose name begins with a loaded library's is still called.
  EXPECT_EQ(Call("vnttest_add", {I32(20), I32(22)}), Reply(1, {I32(20), I32(22)}, 42, 0));
  // Three references on "vnttest": three cancels, then none; the first
  // library (by path) is untouched.
  EXPECT_EQ(Cancel("vnttest.dll", 0), kTrue);
  // Three loads under these spellings made three references; calling vnttest_add added none, as
  // its cancel below fails.
  EXPECT_EQ(Cancel("vnttest", 0), kTrue);
  EXPECT_EQ(Cancel("VNTTEST", 0), kTrue);
  EXPECT_EQ(Cancel("vnttest", 0), kFalse);
  EXPECT_EQ(Cancel("vnttest_add", 0), kFalse);
  // Only SetUp's single reference remains on the library loaded by path.
  EXPECT_EQ(Cancel(kLibrary, 0), kTrue);
  EXPECT_EQ(Cancel(kLibrary, 0), kFalse);
  // Nothing is loaded now: the function is unknown until its library is.
  EXPECT_EQ(Call("vnttest_add", {I32(1), I32(1)}), Reply(-1, {}, 0, 0));
  EXPECT_EQ(Call("vnttest", {}), Reply(1, {}, 0, 0));
  EXPECT_EQ(Call("vnttest_add", {I32(1), I32(1)}), Reply(1, {I32(1), I32(1)}, 2, 0));
}

TEST_F(CallService, FirstLoadsAreCheckedInAProcessOfTheirOwn) {
  // A library whose initialiser faults fails its load, every time, and is
  // never loaded here; the next call is served.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(Call(VNT_TEST_LIBRARY_INITFAULT, {}), Reply(-1, {}, 0, 998));
  // RTLD_NOLOAD returns null unless the library is already in this process.
  EXPECT_EQ(dlopen(VNT_TEST_LIBRARY_INITFAULT, RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(Call("vnttest_add", {I32(1), I32(2)}), Reply(1, {I32(1), I32(2)}, 3, 0));
  // The check cannot load one that needs a symbol of this process's platform
  // library; it is loaded here all the same.
  EXPECT_EQ(Call(VNT_TEST_LIBRARY_PLATFORM, {}), Reply(1, {}, 0, 0));
  // The platform library's last error is 0 at this point.
  EXPECT_EQ(Call("vnttest_platform_last_error", {}), Reply(1, {}, 0, 0));
}

TEST_F(CallService, ParentWindowReachesThePrintPreview) {
  // The worker is absent here: its parent window is 0, set before the call.
  EXPECT_EQ(Call("setParentHandle", {I32(77)}), Reply(1, {I32(77)}, 0, 0));
  EXPECT_EQ(Call("ZelBenchPrintExecWBPreview", {}), Reply(1, {}, 0, 0));
}

TEST_F(CallService, UnreadableRequestsCallNothing) {
  // Malformed loads answer an empty reply, requests without a known method answer nothing, and
  // malformed cancels answer kFalse.
  const std::string empty;
  struct Row {
    const char* what;
    ServiceRequest request;
    std::optional<std::string> reply;
  };
  auto withCount = [](uint32_t count, const std::string& bytes) {
    return ServiceRequest(kCallLoad).S("vnttest_add").U32(count).Bytes(bytes);
  };
  // A kind-13 value must not be 3 bytes long.
  const Param bad = {0, 3, 13, "abc"};
  const Row rows[] = {
      {"no method", ServiceRequest(), std::nullopt},
      {"unknown method", ServiceRequest(3), std::nullopt},
      {"no name", ServiceRequest(kCallLoad), empty},
      {"no count", ServiceRequest(kCallLoad).S("vnttest_add"), empty},
      {"count above what the message holds", withCount(0xFFFFFFFF, I32(1).Request()), empty},
      {"a parameter short", withCount(2, I32(1).Request() + I32(2).Request().substr(0, 12)), empty},
      {"integer of 3 bytes", withCount(1, bad.Request()), empty},
      {"raw value beyond the message", withCount(1, Param{0, 100, 0, "abc"}.Request()), empty},
      {"block beyond the message", withCount(1, Param{100, 4, 14, "abc"}.Request()), empty},
      {"holder under 4 bytes", withCount(1, Block(2, "ab", 1).Request()), empty},
      {"holder over 64 KiB", withCount(1, Block(65537, "ab", 1).Request()), empty},
      {"no mode", withCount(1, I32(1).Request().substr(0, 16)), empty},
      {"cancel without name", ServiceRequest(kCallCancel), kFalse},
      {"cancel without the all byte", ServiceRequest(kCallCancel).S("vnttest"), kFalse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.request.Send(rurCallHandler), row.reply);
  }
  // Holders together stay under 16 of the largest.
  std::string many;
  // 17 holders of 65536 bytes total 1114112, above the 1048576 that 16 of them make.
  for (int i = 0; i < 17; ++i) many += Block(65536, "a", 1).Request();
  EXPECT_EQ(withCount(17, many).Send(rurCallHandler), empty);
}

TEST(CallConvention, SuffixRules) {
  struct Row {
    const char* suffix;
    int convention;
  };
  // 0 and 1 are the two accepted results and -1 marks a suffix not accepted; of the numbers, "1"
  // and "12" give 1, "0" gives 0 and "8" gives -1.
  const Row rows[] = {
      {"", 1}, {"1", 1}, {"W", 1}, {"w", 1}, {"0", 0}, {"S", 0}, {"s", 0}, {"__C", 0}, {"__c", 0},
      {"__S", 1}, {"__s", 1}, {"__x", -1}, {"__", -1}, {"8", -1}, {"X", -1}, {"12", 1},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseCallConvention(row.suffix), row.convention) << row.suffix;
}
