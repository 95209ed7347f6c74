// The print service against the fake spooler library: for every method the
// request bytes, the spooler calls it makes (operation, type, len and the
// record's bytes) and the exact reply bytes; read failures make no call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake-device.h"
#include "fake-printwell-access.h"
#include "printwell/printrecords.h"
#include "protocol/protocol-print.h"
#include "tests/support/service_request.h"
#include "ui/application.h"
#include "util/buffer.h"
#include "util/log.h"
#include "worker.h"

namespace {

namespace fs = std::filesystem;
using Call = FakePrintwell::Call;
using Bytes = std::vector<uint8_t>;

// Request bytes after the request header: u16 method, then the parameters.
class Request : public RequestBuilder<Request> {
 public:
  explicit Request(uint16_t method) : RequestBuilder(method) {}
  // Sends the signed value as its 16-bit pattern, so -1 goes as 0xFFFF and -5 as 0xFFFB.
  Request& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  // A block: u32 length, then the bytes.
  Request& Buf(const std::string& s) { return U32(static_cast<uint32_t>(s.size())).Bytes(s); }
};

// Returns the object's raw bytes, the form in which the fake records each call's record, so
// expected records compare byte for byte.
template <typename T>
Bytes Of(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return Bytes(p, p + sizeof(T));
}

Bytes Int32(int32_t v) { return Of(v); }

// An 80-byte field holding the text and zeros, or the text padded with blanks.
void Field(char (&field)[80], const std::string& text, char pad = 0) {
  // The pad fills the whole field before the copy, so every byte after the text is set. At most 80
  // bytes are copied, so a 100-character text fills the field with no pad or terminator.
  std::memset(field, pad, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// Builds an expected spooler call; type, len and record default to zero and empty, as in
// C(PW_GET_SPOOL_ERR).
Call C(int32_t op, int32_t type = 0, int32_t len = 0, Bytes record = {}) { return Call{op, type, len, record}; }


// Printable bytes stay as they are and others show as \xNN, so "Caf\xE9" prints readably on a
// mismatch. A missing reply prints as <no reply>, which differs from an empty one.
std::string Printable(const std::optional<std::string>& reply) {
  if (!reply) return "<no reply>";
  std::string out;
  for (unsigned char c : *reply) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Writes one line per call: op, type, len and the record in hex.
std::string Describe(const std::vector<Call>& calls) {
  std::string out;
  for (const Call& c : calls) {
    out += std::to_string(c.op) + " " + std::to_string(c.type) + " " + std::to_string(c.len) + " [";
    for (uint8_t b : c.record) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      out += hex;
    }
    out += "]\n";
  }
  return out;
}

class PrintService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder for each process, set as TMPDIR, holds what the print object writes, such as the
    // picture folder; TearDown removes it.
    tmp = fs::temp_directory_path() / ("vnt-printsvc-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    // The parent window 0x1234 is the owner the setup row expects in its record, and 7 appears in
    // the log headers as [7].
    worker = std::make_shared<Worker>(nullptr, 7, 0x1234);
    // The worker's first spooler call selects the default printer first.
    worker->GetPrint().GetRunTime().CallSpooler(PW_SUPPORTED, 0, 0, nullptr);
    // The fake is reset after that first call so no test counts the calls it made.
    fake.Reset();
  }
  void TearDown() override {
    // The worker is released while tmp still exists, since releasing it removes its picture folder
    // inside tmp.
    worker.reset();
    fake.Reset();
    unsetenv("TMPDIR");
    fs::remove_all(tmp);
  }

  std::optional<std::string> Send(const Request& request) { return Send(request.Data()); }
  // Runs the handler as the service would, with this worker; an empty optional means it gave no
  // reply.
  std::optional<std::string> Send(const Bytes& bytes) { return SendRequest(rurPrintHandler, bytes, worker.get()); }

  // The record of the dialog's first spooler call for a WIN SETUP of a
  // worker without a parent window; empty when none was made.
  Bytes WinSetupRecordWithoutParent() {
    // A second worker with parent window 0, primed like the first, so that only the setup's own
    // calls are recorded.
    auto orphan = std::make_shared<Worker>(nullptr, 8, 0);
    orphan->GetPrint().GetRunTime().CallSpooler(PW_SUPPORTED, 0, 0, nullptr);
    fake.Reset();
    Request request = Request(kPrintWinSetup).U8(1);
    util::BufferReader reader(request.Data());
    uint32_t length = 0;
    // The reply buffer the handler returns is freed here with std::free.
    std::free(rurPrintHandler(orphan.get(), &reader, &length));
    std::vector<Call> calls = fake.Calls();
    // The first call's record is the setup record: the request's byte widened to an int32, then
    // the owner window.
    return calls.empty() ? Bytes{} : calls[0].record;
  }

  ScopedFakeDevice scoped;  // default printer "Q", fonts, global memory
  // Records each spooler call and gives the scripted results; it is reset before each step so
  // Calls holds only that step.
  FakePrintwell fake;
  fs::path tmp;
  std::shared_ptr<Worker> worker;
};

// One case of the table: a script for the fake, the request, the calls expected in order, and the
// reply text, which goes through Z before the comparison.
struct Row {
  const char* what;
  std::function<void(const FakePrintwell&)> script;  // results and records the library gives
  Request request;
  std::vector<Call> calls;
  std::optional<std::string> reply;  // the text; none: no reply
};

void NoScript(const FakePrintwell&) {}

// Names a printer by device only; pad 0 leaves zeros after the name, and ' ' leaves blanks.
PrinterInfo NamedPrinter(const std::string& device, char pad = 0) {
  PrinterInfo p{};
  Field(p.device, device, pad);
  return p;
}

// A library answer for the printer-information replies, and its JSON.
PrinterInfo LibraryPrinter() {
  // Every field has a distinct value so a field placed wrongly in the JSON shows up. The 0xE9 byte
  // checks that the name passes through unchanged.
  PrinterInfo p{};
  Field(p.device, "Caf\xE9", ' ');
  Field(p.port, "capture:/jobs", ' ');
  Field(p.driver, "printwell", ' ');
  p.drv_version = 0x400;
  p.no_of_printers = 1;
  p.is_default = 1;
  p.copies = 999;
  p.orientation = 1;
  p.quality = -4;
  p.curr_orientation = 2;
  p.curr_copies = 3;
  p.duplex = 1;
  p.collate = 1;
  p.color = 1;
  p.curr_duplex = 2;
  p.curr_collate = 0;
  p.curr_papersize = 9;
  p.curr_tray = 15;
  p.curr_color = 1;
  return p;
}

std::string LibraryPrinterJson() {
  // The names keep their blank padding in the reply: "Caf\xE9" is followed by 76 blanks.
  // drv_version 0x400 appears as 1024.
  auto padded = [](const std::string& s) { return s + std::string(80 - s.size(), ' '); };
  return "{\"printers\":[{\"name\":\"" + padded("Caf\xE9") + "\",\"port\":\"" + padded("capture:/jobs") +
         "\",\"driver\":\"" + padded("printwell") +
         "\",\"driver_version\":1024,\"printer_number\":1,\"is_default\":1,\"quality\":-4,\"copies\":999,"
         "\"orientation\":1,\"duplex\":1,\"collate\":1,\"color\":1,\"paperSize\":9,\"curr_tray\":15,\"curr_copies\":3,"
         "\"curr_orientation\":2,\"curr_duplex\":2,\"curr_collate\":0,\"curr_color\":1}]}";
}

// Each row clears the last printing error, resets and scripts the fake, and sends its request. It
// must then match both the reply and the full list of spooler calls.
TEST_F(PrintService, EveryMethodByteForByte) {
  // Methods differ in whether a blank follows the colon, and each spelling is expected exactly.
  const std::string kFalse = "{\"response\": false}", kFalseTight = "{\"response\":false}";
  const std::string kTrue = "{\"response\": true}", kTrueTight = "{\"response\":true}";
  const std::string retFalse0 = "{\"response\":{\"retCode\":false,\"errCode\":0}}";
  // The call answers result, and the library's last error becomes error. In every row with a
  // negative result, the service fetches that error with PW_GET_SPOOL_ERR and reports it as
  // errCode.
  auto fails = [](int32_t op, int32_t result, int32_t error) {
    return [=](const FakePrintwell& f) {
      f.Script(op, result);
      f.ScriptError(op, error);
    };
  };
  auto answers = [](int32_t op, int32_t result) { return [=](const FakePrintwell& f) { f.Script(op, result); }; };
  // Scripts the result and the bytes the library leaves in the call's record, which the service
  // reads back for its reply.
  auto record = [](int32_t op, int32_t result, Bytes bytes) {
    return [=](const FakePrintwell& f) {
      f.Script(op, result);
      f.ScriptRecord(op, bytes.data(), bytes.size());
    };
  };
  // Only the count is set. The reply carries just printer_number 3, while the call itself goes out
  // with a 354-byte zero record.
  PrinterInfo counted{};
  counted.no_of_printers = 3;
  // The fields are in the order top, bottom, left, right, units, as the SET MARGINS log line lists
  // them; the GET MARGINS reply gives top, left, bottom, right.
  PrintMargins margins{100, 200, 300, 400, 2};
  // The library's job-status answer; its five values come back in the reply under jobId,
  // jobStatus, jobPosition, totalPage and printedPage.
  JobStatus status{};
  status.job = 7;
  status.status = 8;
  status.position = 1;
  status.total_pages = 3;
  status.pages_printed = 2;
  // What the service asks for: the device blank-padded and the job number, nothing else.
  JobStatus askedStatus{};
  Field(askedStatus.device, "VntOffice", ' ');
  askedStatus.job = 7;
  // A 100-character device is cut to the 80 bytes of the field.
  JobStatus longStatus{};
  Field(longStatus.device, std::string(100, 'x'));
  PrinterMedia media{};
  media.paper_count = 50;
  // Slots 0, 10, 20 and 30 are zero, and so are slots 41 on despite the count of 50. All of these
  // must be left out, so papers lists 1 to 40 without 10, 20 and 30.
  for (int i = 0; i < 41; ++i) media.papers[i] = static_cast<uint16_t>(i % 10 == 0 ? 0 : i);
  // Three sources with a zero in the middle: the reply gives [7,15], dropping the zero, and slot 3
  // lies beyond the count.
  media.source_count = 3;
  media.sources[0] = 7;
  media.sources[2] = 15;
  media.sources[3] = 99;  // beyond the count
  // With a port, the request carries it zero-padded; without one, the port field stays zero.
  PrinterMedia askedMedia{};
  Field(askedMedia.device, "VntOffice");
  Field(askedMedia.port, "capture:/x");
  PrinterMedia askedNoPort{};
  Field(askedNoPort.device, "VntOffice");
  std::string papers;
  for (int i = 1; i < 41; ++i)
    if (i % 10) papers += (papers.empty() ? "" : ",") + std::to_string(i);
  // The values 1 to 13 follow the request's order, which shows where each request value lands; for
  // example, the fourth value, 4, lands in curr_orientation.
  PrinterInfo setPrinter{};
  Field(setPrinter.device, "VntOffice");
  setPrinter.copies = 1, setPrinter.curr_copies = 2, setPrinter.orientation = 3, setPrinter.curr_orientation = 4;
  setPrinter.quality = 5, setPrinter.duplex = 6, setPrinter.curr_duplex = 7, setPrinter.collate = 8;
  setPrinter.curr_collate = 9, setPrinter.curr_papersize = 10, setPrinter.curr_tray = 11, setPrinter.color = 12;
  setPrinter.curr_color = 13;
  Field(setPrinter.print_title, "Report \xE9t\xE9");
  // The device and the title are sent with LS around the thirteen 16-bit values 1 to 13.
  auto setPrinterRequest = [] {
    Request r(kPrintSetPrinter);
    r.LS("VntOffice");
    for (int16_t v = 1; v <= 13; ++v) r.I16(v);
    return r.LS("Report \xE9t\xE9");
  };
  // An empty name with number -1 asks for the fake device's default printer "Q", blank-padded; a
  // name given by the caller goes zero-padded instead.
  PrinterInfo defaultAsked = NamedPrinter("Q", ' ');
  PrinterInfo secondAsked{};
  secondAsked.no_of_printers = 2;
  PrinterInfo byName = NamedPrinter("P");
  // The preferred text travels in a 1025-byte zero-filled buffer; 19 is the length of
  // "VntOffice;DIRECT=ON".
  Bytes preferred(1025, 0);
  std::memcpy(preferred.data(), "VntOffice;DIRECT=ON", 19);
  // A 2000-character text is cut to 1024 characters, leaving the last byte zero.
  Bytes preferredLong(1025, 0);
  std::memset(preferredLong.data(), 'p', 1024);
  // The text the library leaves in the buffer; the reply returns it instead of the text that was
  // sent.
  const char direct[] = "SPOOLER-DIRECT";
  // The setup record: the request's byte as an int32, then the worker's parent window 0x1234.
  Bytes setup = Int32(5);
  Bytes owner = Int32(0x1234);
  setup.insert(setup.end(), owner.begin(), owner.end());

  // A row whose request lacks its method's parameters expects no spooler call. WRITE with a
  // negative line count advances by its magnitude before writing and by 0 after, so -2 gives
  // advance 2, write, advance 0; INT32_MIN goes as INT32_MAX. SET PAGE LINES keeps the low 16
  // bits: 70000 - 65536 = 4464 = 0x1170, sent as 70 11.
  Row rows[] = {
      // GET PRINTERS
      {"printers", record(PW_GET_NO_PRINTERS, 3, Of(counted)), Request(kPrintGetPrinters),
       {C(PW_GET_NO_PRINTERS, 0, 0, Bytes(354, 0))}, "{\"printers\":[{\"printer_number\":3}]}"},
      {"printers none", answers(PW_GET_NO_PRINTERS, 0), Request(kPrintGetPrinters),
       {C(PW_GET_NO_PRINTERS, 0, 0, Bytes(354, 0))}, kFalse},
      // OPEN
      {"open raw", answers(PW_OPEN_PRINTER, 42), Request(kPrintOpen).U8(1), {C(PW_OPEN_PRINTER, 1)},
       "{\"response\":{\"fileId\":42}}"},
      {"open drawn", answers(PW_OPEN_PRINTER, 43), Request(kPrintOpen).U8(0), {C(PW_OPEN_PRINTER, 0)},
       "{\"response\":{\"fileId\":43}}"},
      {"open fails", fails(PW_OPEN_PRINTER, -1, 1722), Request(kPrintOpen).U8(0),
       {C(PW_OPEN_PRINTER, 0), C(PW_GET_SPOOL_ERR)}, "{\"response\":{\"errCode\":1722}}"},
      {"open short", NoScript, Request(kPrintOpen), {}, "{\"response\":{\"errCode\":0}}"},
      // CLOSE
      {"close after 2 lines", NoScript, Request(kPrintClose).U32(2).U32(42),
       {C(PW_ADV_PRINTER, 42, 2), C(PW_CLOSE_PRINTER, 42)}, kTrueTight},
      {"close 0 lines", NoScript, Request(kPrintClose).U32(0).U32(42), {C(PW_CLOSE_PRINTER, 42)}, kTrueTight},
      {"close -1 lines", NoScript, Request(kPrintClose).U32(0xFFFFFFFF).U32(42), {C(PW_CLOSE_PRINTER, 42)},
       kTrueTight},
      {"close unknown job", answers(PW_CLOSE_PRINTER, -1), Request(kPrintClose).U32(0).U32(9),
       {C(PW_CLOSE_PRINTER, 9), C(PW_GET_SPOOL_ERR)}, kTrueTight},
      {"close short", NoScript, Request(kPrintClose).U32(2), {}, kFalseTight},
      // WRITE: the line count goes to the library as its magnitude
      {"write lf -2", answers(PW_WRITE_PRINTER, 4), Request(kPrintWrite).U32(5).U32(-2).S("Caf\xE9"),
       {C(PW_ADV_PRINTER, 5, 2), C(PW_WRITE_PRINTER, 5, 4, {'C', 'a', 'f', 0xE9}), C(PW_ADV_PRINTER, 5, 0)}, kTrue},
      {"write lf 3", answers(PW_WRITE_PRINTER, 3), Request(kPrintWrite).U32(5).U32(3).S("DEF"),
       {C(PW_WRITE_PRINTER, 5, 3, {'D', 'E', 'F'}), C(PW_ADV_PRINTER, 5, 3)}, kTrue},
      {"write lf 0", answers(PW_WRITE_PRINTER, 3), Request(kPrintWrite).U32(5).U32(0).S("DEF"),
       {C(PW_WRITE_PRINTER, 5, 3, {'D', 'E', 'F'}), C(PW_ADV_PRINTER, 5, 0)}, kTrue},
      {"write lf INT32_MIN", answers(PW_WRITE_PRINTER, 1), Request(kPrintWrite).U32(5).U32(0x80000000).S("A"),
       {C(PW_ADV_PRINTER, 5, INT32_MAX), C(PW_WRITE_PRINTER, 5, 1, {'A'}), C(PW_ADV_PRINTER, 5, 0)}, kTrue},
      {"write short count", answers(PW_WRITE_PRINTER, 2), Request(kPrintWrite).U32(5).U32(0).S("DEF"),
       {C(PW_WRITE_PRINTER, 5, 3, {'D', 'E', 'F'}), C(PW_ADV_PRINTER, 5, 0)}, kFalse},
      {"write short", NoScript, Request(kPrintWrite).U32(5).U32(0), {}, kFalse},
      // GET MARGINS answers the record whatever the call answered
      {"get margins", record(PW_GET_MARGINS, 1, Of(margins)), Request(kPrintGetMargins),
       {C(PW_GET_MARGINS, 0, 0, Bytes(20, 0))},
       "{\"response\":{\"units\":2,\"top\":100,\"left\": 300,\"bottom\":200,\"right\":400}}"},
      {"get margins fails", answers(PW_GET_MARGINS, 0), Request(kPrintGetMargins),
       {C(PW_GET_MARGINS, 0, 0, Bytes(20, 0))},
       "{\"response\":{\"units\":0,\"top\":0,\"left\": 0,\"bottom\":0,\"right\":0}}"},
      // SET MARGINS: only a positive result is true
      {"set margins", NoScript, Request(kPrintSetMargins).U32(100).U32(200).U32(300).U32(400).U16(2),
       {C(PW_SET_MARGINS, 0, 0, Of(margins))}, kTrueTight},
      {"set margins -1", answers(PW_SET_MARGINS, -1),
       Request(kPrintSetMargins).U32(100).U32(200).U32(300).U32(400).U16(2),
       {C(PW_SET_MARGINS, 0, 0, Of(margins)), C(PW_GET_SPOOL_ERR)}, kFalse},
      {"set margins short", NoScript, Request(kPrintSetMargins).U32(1).U32(2).U32(3).U32(4), {}, kFalse},
      // GET PAGE LAYOUT
      {"page layout", record(PW_GET_PAGE_LAYOUT, 1, Of(PageLayout{60, -1})), Request(kPrintGetPageLayout),
       {C(PW_GET_PAGE_LAYOUT, 0, 0, Bytes(4, 0))}, "{\"response\":{\"layout\":{\"rows\":60, \"columns\":65535}}}"},
      {"page layout fails", fails(PW_GET_PAGE_LAYOUT, -6, 5), Request(kPrintGetPageLayout),
       {C(PW_GET_PAGE_LAYOUT, 0, 0, Bytes(4, 0)), C(PW_GET_SPOOL_ERR)}, "{\"response\":{\"errCode\":5}}"},
      // GET JOB STATUS: the device blank-padded
      {"job status", record(PW_GET_JOB_STATUS, 1, Of(status)), Request(kPrintGetJobStatus).S("VntOffice").U32(7),
       {C(PW_GET_JOB_STATUS, 0, 0, Of(askedStatus))},
       "{\"response\":{\"jobId\":7,\"jobStatus\":8,\"jobPosition\":1,\"totalPage\":3,\"printedPage\":2}}"},
      {"job status 100-character device", answers(PW_GET_JOB_STATUS, -11),
       Request(kPrintGetJobStatus).S(std::string(100, 'x')).U32(0),
       {C(PW_GET_JOB_STATUS, 0, 0, Of(longStatus)), C(PW_GET_SPOOL_ERR)}, "{\"response\": false, \"retVal\": -11}"},
      {"job status short", NoScript, Request(kPrintGetJobStatus).S("VntOffice"), {}, kFalseTight},
      // GRAPH DRAW
      {"draw", NoScript, Request(kPrintGraphDraw).U16(1).U32(10).U32(20).U32(30).U32(40).U16(3),
       {C(PW_GRAPH_DRAW, 0, 0, Of(GraphShape{10, 20, 30, 40, 3, 1}))}, "{\"response\": {\"retCode\":true}}"},
      {"draw without job", fails(PW_GRAPH_DRAW, -6, 1400),
       Request(kPrintGraphDraw).U16(1).U32(10).U32(20).U32(30).U32(40).U16(3),
       {C(PW_GRAPH_DRAW, 0, 0, Of(GraphShape{10, 20, 30, 40, 3, 1})), C(PW_GET_SPOOL_ERR)},
       "{\"response\":{\"retCode\":false,\"errCode\":1400}}"},
      {"draw short after stopy", NoScript, Request(kPrintGraphDraw).U16(1).U32(10).U32(20).U32(30).U32(40), {},
       retFalse0},
      // GRAPH BRUSH
      {"brush", NoScript, Request(kPrintGraphBrush).U16(2).U32(0xFF),
       {C(PW_GRAPH_BRUSH, 0, 0, Of(GraphBrush{2, {0, 0}, 0xFF}))}, "{\"response\":{\"retCode\":true}}"},
      {"brush fails", answers(PW_GRAPH_BRUSH, 0), Request(kPrintGraphBrush).U16(2).U32(0xFF),
       {C(PW_GRAPH_BRUSH, 0, 0, Of(GraphBrush{2, {0, 0}, 0xFF}))}, retFalse0},
      {"brush short", NoScript, Request(kPrintGraphBrush).U16(2), {}, retFalse0},
      // GRAPH PEN
      {"pen", NoScript, Request(kPrintGraphPen).U16(1).U16(3).U32(0xFF00),
       {C(PW_GRAPH_PEN, 0, 0, Of(GraphPen{1, 3, 0xFF00}))}, "{\"response\":{\"retCode\":true}}"},
      {"pen fails", answers(PW_GRAPH_PEN, 0), Request(kPrintGraphPen).U16(1).U16(3).U32(0xFF00),
       {C(PW_GRAPH_PEN, 0, 0, Of(GraphPen{1, 3, 0xFF00}))}, "{\"response\": {\"retCode\": false, \"errCode\": 0}}"},
      {"pen short", NoScript, Request(kPrintGraphPen).U16(1).U16(3), {},
       "{\"response\": {\"retCode\": false, \"errCode\": 0}}"},
      // MOVE TO POS: the library leaves the old position in stopx, stopy
      {"move", record(PW_SET_CURSOR, 1, Of(GraphShape{10, 20, 555, 666, 3, 0})),
       Request(kPrintMoveToPos).U32(10).U32(20).U32(30).U32(40).U16(3).U16(0),
       {C(PW_SET_CURSOR, 0, 0, Of(GraphShape{10, 20, 30, 40, 3, 0}))},
       "{\"response\":{\"retCode\":true,\"retval\":1,\"oldX\":555,\"oldY\":666}}"},
      {"move fails", answers(PW_SET_CURSOR, 0), Request(kPrintMoveToPos).U32(1).U32(2).U32(3).U32(4).U16(3).U16(1),
       {C(PW_SET_CURSOR, 0, 0, Of(GraphShape{1, 2, 3, 4, 3, 1}))}, retFalse0},
      {"move short", NoScript, Request(kPrintMoveToPos).U32(1).U32(2).U32(3).U32(4).U16(3), {}, retFalse0},
      // SET TXT COLOR: a negative result is a failure
      {"text colour", answers(PW_SET_TEXT_COLOR, 0x123), Request(kPrintSetTextColor).U32(0xFF),
       {C(PW_SET_TEXT_COLOR, 0, 0, Int32(0xFF))}, "{\"response\":{\"retCode\":true,\"value\":291}}"},
      {"text colour black before", answers(PW_SET_TEXT_COLOR, 0), Request(kPrintSetTextColor).U32(0xFF),
       {C(PW_SET_TEXT_COLOR, 0, 0, Int32(0xFF))}, "{\"response\":{\"retCode\":true,\"value\":0}}"},
      {"text colour without job", fails(PW_SET_TEXT_COLOR, -6, 6), Request(kPrintSetTextColor).U32(0xFF),
       {C(PW_SET_TEXT_COLOR, 0, 0, Int32(0xFF)), C(PW_GET_SPOOL_ERR)},
       "{\"response\":{\"retCode\":false,\"errCode\":6}}"},
      {"text colour short", NoScript, Request(kPrintSetTextColor).U16(1), {}, retFalse0},
      // SET FONT with a read failure (the made fonts: their own test)
      {"font short", NoScript, Request(kPrintSetFont).U32(1).S("Arial").U32(12).U8(1).U8(0).U8(0).U8(0).I16(0), {},
       kFalse},
      // SET STD FONT
      {"std font", NoScript, Request(kPrintSetStdFont).U8(3), {C(PW_SET_STD_FONT, 0, 0, {3})}, kTrue},
      {"std font refused", answers(PW_SET_STD_FONT, -1), Request(kPrintSetStdFont).U8(10),
       {C(PW_SET_STD_FONT, 0, 0, {10}), C(PW_GET_SPOOL_ERR)}, kFalse},
      {"std font short", NoScript, Request(kPrintSetStdFont), {}, kFalse},
      // SET PAGE LINES: the low 16 bits
      {"page lines 70000", NoScript, Request(kPrintSetPageLines).U32(70000),
       {C(PW_SET_LINES_PER_PAGE, 0, 0, {0x70, 0x11, 0, 0})}, kTrue},
      {"page lines refused", fails(PW_SET_LINES_PER_PAGE, -1, 87), Request(kPrintSetPageLines).U32(0xFFFF),
       {C(PW_SET_LINES_PER_PAGE, 0, 0, {0xFF, 0xFF, 0, 0}), C(PW_GET_SPOOL_ERR)},
       "{\"response\":{\"retCode\":false,\"errCode\":87}}"},
      {"page lines short", NoScript, Request(kPrintSetPageLines).U16(1), {}, retFalse0},
      // SET PRINTER
      {"set printer", record(PW_SET_PRINTER_EX, 1, Of(LibraryPrinter())), setPrinterRequest(),
       {C(PW_SET_PRINTER_EX, 0, 0, Of(setPrinter))}, LibraryPrinterJson()},
      {"set printer fails", answers(PW_SET_PRINTER_EX, 0), setPrinterRequest(),
       {C(PW_SET_PRINTER_EX, 0, 0, Of(setPrinter))}, kFalse},
      {"set printer short", NoScript, Request(kPrintSetPrinter).LS("VntOffice").I16(1).I16(2), {}, kFalse},
      // WIN SETUP: the worker's parent owns the dialog
      {"setup", answers(PW_SETUP_EX, -2), Request(kPrintWinSetup).U8(5),
       {C(PW_SETUP_EX, 0, 0, setup), C(PW_GET_SPOOL_ERR)}, "{\"response\":{\"returnVal\":-2}}"},
      {"setup short", NoScript, Request(kPrintWinSetup), {}, kFalseTight},
      // SET JOB answers the library's result
      {"set job -1", answers(PW_SET_JOB, -1), Request(kPrintSetJob).U32(0xFFFFFFFF),
       {C(PW_SET_JOB, 0, 0, Int32(-1)), C(PW_GET_SPOOL_ERR)}, "{\"response\":{\"jobId\":-1}}"},
      {"set job short", NoScript, Request(kPrintSetJob), {}, kFalseTight},
      // GET SPOOL ERR
      {"spool error", NoScript, Request(kPrintGetSpoolErr), {C(PW_GET_SPOOL_ERR)},
       "{\"response\":{\"last_error\":0}}"},
      // GET MEDIA: counts limited, zeros left out; the port is optional
      {"media", record(PW_GET_PRINTER_MEDIA, 1, Of(media)), Request(kPrintGetMedia).S("VntOffice").S("capture:/x"),
       {C(PW_GET_PRINTER_MEDIA, 0, 0, Of(askedMedia))},
       "{\"response\":{\"trays\":[7,15],\"papers\":[" + papers + "]}}"},
      {"media without port", answers(PW_GET_PRINTER_MEDIA, 1), Request(kPrintGetMedia).S("VntOffice"),
       {C(PW_GET_PRINTER_MEDIA, 0, 0, Of(askedNoPort))}, "{\"response\":{\"trays\":[],\"papers\":[]}}"},
      {"media fails", answers(PW_GET_PRINTER_MEDIA, 0), Request(kPrintGetMedia).S("VntOffice"),
       {C(PW_GET_PRINTER_MEDIA, 0, 0, Of(askedNoPort))}, kFalse},
      {"media short", NoScript, Request(kPrintGetMedia), {}, kFalse},
      // GET PRINTER STATUS
      {"printer status", answers(PW_GET_PRINTER_STATUS, 0x400), Request(kPrintGetPrinterStatus).S("VntOffice"),
       {C(PW_GET_PRINTER_STATUS, 0, 0, Of(NamedPrinter("VntOffice")))},
       "{\"response\":{\"printerStatus\":1024}}"},
      {"printer status short", NoScript, Request(kPrintGetPrinterStatus), {}, kFalseTight},
      // SET JOB STATUS: the device without padding
      {"set job status", NoScript, Request(kPrintSetJobStatus).S("VntOffice").U32(7).U32(3),
       {C(PW_SET_JOB_STATUS, 0, 0, [] {
          // The device is asked for zero-padded, unlike GET JOB STATUS, which pads with blanks.
          JobStatus s{};
          Field(s.device, "VntOffice");
          s.job = 7;
          s.status = 3;
          return Of(s);
        }())},
       "{\"response\":{\"jobId\":7,\"jobStatus\":3,\"jobPosition\":0,\"totalPage\":0,\"printedPage\":0}}"},
      {"set job status fails", answers(PW_SET_JOB_STATUS, 0), Request(kPrintSetJobStatus).S("").U32(7).U32(3),
       {C(PW_SET_JOB_STATUS, 0, 0, [] {
          // An empty device leaves the whole field zero.
          JobStatus s{};
          s.job = 7;
          s.status = 3;
          return Of(s);
        }())},
       kFalseTight},
      {"set job status short", NoScript, Request(kPrintSetJobStatus).S("VntOffice").U32(7), {}, kFalseTight},
      // GET CAPABILITIES
      {"capabilities", record(PW_GET_CAPABILITIES, 1, {'1'}), Request(kPrintGetCapabilities),
       {C(PW_GET_CAPABILITIES, 0, 0, {0})}, "{\"response\":{\"capabilities\":true}}"},
      {"capabilities no bitmaps", record(PW_GET_CAPABILITIES, 1, {'0'}), Request(kPrintGetCapabilities),
       {C(PW_GET_CAPABILITIES, 0, 0, {0})}, "{\"response\":{\"capabilities\":false}}"},
      {"capabilities fails", record(PW_GET_CAPABILITIES, 0, {'1'}), Request(kPrintGetCapabilities),
       {C(PW_GET_CAPABILITIES, 0, 0, {0})}, "{\"response\":{\"capabilities\":false}}"},
      // SET COLUMNS without a font of its own (font id 0, or size 0)
      {"columns", NoScript,
       Request(kPrintSetColumns).U32(1).U32(100).U32(10).U32(20).U32(0).S("Arial").U32(12).U8(1).U8(0).U8(1).U8('R').U8(1),
       {C(PW_SET_PAGE_COLUMN, 28, 0, Of(PageColumn{100, 10, 20, 0, 1, 'R', 1, 0, 0, 0}))},
       "{\"response\":{\"retCode\":true}}"},
      {"columns size 0", answers(PW_SET_PAGE_COLUMN, -1),
       Request(kPrintSetColumns).U32(1).U32(100).U32(10).U32(20).U32(4).S("Arial").U32(0).U8(1).U8(0).U8(1).U8('D').U8(0),
       {C(PW_SET_PAGE_COLUMN, 28, 0, Of(PageColumn{100, 10, 20, 0, 1, 'D', 0, 0, 0, 0})), C(PW_GET_SPOOL_ERR)},
       retFalse0},
      {"columns short", NoScript, Request(kPrintSetColumns).U32(1).U32(100).U32(10).U32(20).U32(0).S("Arial").U32(12),
       {}, retFalse0},
      // SET DATA COLUMNS, CLEAR COLUMNS, CLEAR DATA COLUMNS
      {"data columns", NoScript, Request(kPrintSetDataColumns).U32(12).U8('.'), {C(PW_SET_DATA_COLUMNS, 12)}, kTrue},
      {"data columns fails", answers(PW_SET_DATA_COLUMNS, 0), Request(kPrintSetDataColumns).U32(12).U8('.'),
       {C(PW_SET_DATA_COLUMNS, 12)}, kFalse},
      {"data columns short", NoScript, Request(kPrintSetDataColumns).U32(12), {}, kFalse},
      {"clear columns", NoScript, Request(kPrintClearColumns), {C(PW_CLEAR_PAGE_COLUMNS)}, kTrueTight},
      {"clear columns fails", answers(PW_CLEAR_PAGE_COLUMNS, 0), Request(kPrintClearColumns),
       {C(PW_CLEAR_PAGE_COLUMNS)}, kFalseTight},
      {"clear data columns", NoScript, Request(kPrintClearDataColumns), {C(PW_CLEAR_DATA_COLUMNS)}, kTrue},
      {"clear data columns fails", answers(PW_CLEAR_DATA_COLUMNS, 0), Request(kPrintClearDataColumns),
       {C(PW_CLEAR_DATA_COLUMNS)}, kFalse},
      // ADV PRINTER passes the count as it came
      {"advance", answers(PW_ADV_PRINTER, -1), Request(kPrintAdvPrinter).U32(5).U32(-3),
       {C(PW_ADV_PRINTER, 5, -3), C(PW_GET_SPOOL_ERR)}, kTrue},
      {"advance short", NoScript, Request(kPrintAdvPrinter).U32(5), {}, kFalse},
      // GET INFO: "" and -1 is the default printer, blank-padded
      {"info default", record(PW_GET_PRINTER_INFO_EX, 1, Of(LibraryPrinter())), Request(kPrintGetInfo).S("").I16(-1),
       {C(PW_GET_PRINTER_INFO_EX, 0, 0, Of(defaultAsked))}, LibraryPrinterJson()},
      {"info by number", answers(PW_GET_PRINTER_INFO_EX, 1), Request(kPrintGetInfo).S("").I16(2),
       {C(PW_GET_PRINTER_INFO_EX, 0, 0, Of(secondAsked))},
       "{\"printers\":[{\"name\":\"\",\"port\":\"\",\"driver\":\"\",\"driver_version\":0,\"printer_number\":2,"
       "\"is_default\":0,\"quality\":0,\"copies\":0,\"orientation\":0,\"duplex\":0,\"collate\":0,\"color\":0,"
       "\"paperSize\":0,\"curr_tray\":0,\"curr_copies\":0,\"curr_orientation\":0,\"curr_duplex\":0,"
       "\"curr_collate\":0,\"curr_color\":0}]}"},
      {"info by name", answers(PW_GET_PRINTER_INFO_EX, -9), Request(kPrintGetInfo).S("P").I16(-5),
       {C(PW_GET_PRINTER_INFO_EX, 0, 0, Of(byName)), C(PW_GET_SPOOL_ERR)}, kFalse},
      {"info short", NoScript, Request(kPrintGetInfo).S(""), {}, kFalse},
      // PREFERRED PRINTER SET: the text the library leaves in the buffer
      {"preferred direct", record(PW_PREFERRED_PRINTER_SET, 1, Bytes(direct, direct + sizeof direct)),
       Request(kPrintPreferredPrinterSet).S("VntOffice;DIRECT=ON"), {C(PW_PREFERRED_PRINTER_SET, 0, 0, preferred)},
       "{\"response\":true,\"printer\":\"SPOOLER-DIRECT\"}"},
      {"preferred cut to 1024", NoScript, Request(kPrintPreferredPrinterSet).S(std::string(2000, 'p')),
       {C(PW_PREFERRED_PRINTER_SET, 0, 0, preferredLong)},
       "{\"response\":true,\"printer\":\"" + std::string(1024, 'p') + "\"}"},
      {"preferred short", NoScript, Request(kPrintPreferredPrinterSet), {}, kFalse},
      // GET CURRENT INFO: the number before the name
      {"current info", answers(PW_GET_CURRENT_INFO_EX, 0), Request(kPrintGetCurrentInfo).I16(2).S("P"),
       {C(PW_GET_CURRENT_INFO_EX, 0, 0, [] {
          // The number 2 and the name "P" travel together in one record; the library's 0 answers
          // false.
          PrinterInfo p = NamedPrinter("P");
          p.no_of_printers = 2;
          return Of(p);
        }())},
       kFalse},
      // Sent in GET INFO's order, the name's length is read as the number and
      // the rest fails to read as a string.
      {"current info in GET INFO's order", NoScript, Request(kPrintGetCurrentInfo).S("P").I16(2), {}, kFalse},
      // Codes without a method: fixed answers, no call
      {"code 0", NoScript, Request(0), {}, kTrue},
      {"code 22", NoScript, Request(22), {}, kFalse},
      {"code 25", NoScript, Request(25).U32(1), {}, kTrue},
      {"code 26", NoScript, Request(26), {}, kTrue},
      {"code 34", NoScript, Request(34), {}, kTrue},
      {"code 39", NoScript, Request(39), {}, kTrue},
      {"code 65535", NoScript, Request(65535), {}, kTrue},
  };
  for (Row& row : rows) {
    fake.Reset();
    Send(Request(kPrintGetSpoolErr));  // each row starts with no last printing error
    // The second reset drops the GET SPOOL ERR call just made.
    fake.Reset();
    row.script(fake);
    std::optional<std::string> reply = Send(row.request);
    // A row without reply text expects no reply at all.
    std::optional<std::string> expected = row.reply ? std::optional<std::string>(Z(*row.reply)) : std::nullopt;
    EXPECT_EQ(Printable(reply), Printable(expected)) << row.what;
    std::vector<Call> calls = fake.Calls();
    // On a mismatch both call lists are printed, with records in hex.
    EXPECT_EQ(calls, row.calls) << row.what << "\nmade:\n" << Describe(calls) << "expected:\n" << Describe(row.calls);
  }
}

// Neither an empty request nor a single byte carries the 16-bit method code, so neither is
// answered and no call is made.
TEST_F(PrintService, NoMethodCodeNoReply) {
  EXPECT_FALSE(Send(Bytes{}).has_value());
  EXPECT_FALSE(Send(Bytes{0x00}).has_value());
  EXPECT_TRUE(fake.Calls().empty());
}

// A request that fails to read answers with the last error left by the previous request, here 1400
// from a failed draw, and makes no call.
TEST_F(PrintService, ReadFailureShowsTheErrorOfThePreviousRequest) {
  fake.Script(PW_GRAPH_DRAW, -6);
  fake.ScriptError(PW_GRAPH_DRAW, 1400);
  Send(Request(kPrintGraphDraw).U16(1).U32(10).U32(20).U32(30).U32(40).U16(3));
  fake.Reset();
  EXPECT_EQ(Send(Request(kPrintGraphDraw).U16(1).U32(10).U32(20).U32(30).U32(40)),
            Z("{\"response\":{\"retCode\":false,\"errCode\":1400}}"));
  // OPEN, also read short, reports the same earlier error.
  EXPECT_EQ(Send(Request(kPrintOpen)), Z("{\"response\":{\"errCode\":1400}}"));
  EXPECT_TRUE(fake.Calls().empty());
  // A call that succeeds clears it.
  EXPECT_EQ(Send(Request(kPrintGetSpoolErr)), Z("{\"response\":{\"last_error\":0}}"));
  // Once GET SPOOL ERR has answered 0, a short OPEN reports 0.
  EXPECT_EQ(Send(Request(kPrintOpen)), Z("{\"response\":{\"errCode\":0}}"));
}

// The current job follows a successful OPEN only. SET JOB and a failed OPEN leave it unchanged,
// and a successful CLOSE clears it whatever job it names.
TEST_F(PrintService, JobNumberFollowsOpenAndClose) {
  CobolPrint& print = worker->GetPrint();
  fake.Script(PW_OPEN_PRINTER, 70001);
  Send(Request(kPrintOpen).U8(0));
  EXPECT_EQ(print.GetCurrentJob(), 70001u);
  fake.Script(PW_SET_JOB, -1);
  Send(Request(kPrintSetJob).U32(0xFFFFFFFF));
  EXPECT_EQ(print.GetCurrentJob(), 70001u);  // SET JOB leaves it
  fake.Script(PW_OPEN_PRINTER, -1);
  Send(Request(kPrintOpen).U8(0));
  EXPECT_EQ(print.GetCurrentJob(), 70001u);  // a failed OPEN leaves it

  // The job lines of the log show the number whole or its low 16 bits.
  std::vector<std::string> lines;
  // The log level and sink are saved and restored so the capture does not reach later tests.
  int level = util::GetLogLevel();
  util::SetLogLevel(util::kLogDebug);
  auto previous = util::SetLogSink([&](const util::LogRecord& r) { lines.emplace_back(r.message); });
  Send(Request(kPrintGetMargins));
  Send(Request(kPrintSetMargins).U32(1).U32(2).U32(3).U32(4).U16(1));
  Send(Request(39));
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  // GET MARGINS logs the job number whole, while SET MARGINS logs only its low 16 bits: 70001 -
  // 65536 = 4465. The method-less code 39 adds just its error and exit lines.
  std::vector<std::string> expected = {
      "PRINT|GET MARGINS[7]",
      "\tcurrent print job 70001",
      "\tlast printing error 0",
      "\texit - response:'{\"response\":{\"units\":0,\"top\":0,\"left\": 0,\"bottom\":0,\"right\":0}}'",
      "PRINT|SET MARGINS[7]",
      "\tcurrent print job 4465",
      "\tparameters - top:1, bottom:2, left:3, right:4, units:1",
      "\tlast printing error 0",
      "\texit - response:'{\"response\":true}'",
      "\tlast printing error 0",
      "\texit - response:'{\"response\": true}'",
  };
  std::vector<std::string> service;
  // Only the service's lines are compared: the headers starting with "PRINT|" and the tab-indented
  // details.
  for (const std::string& line : lines)
    if (line.rfind("PRINT|", 0) == 0 || line.rfind("\t", 0) == 0) service.push_back(line);
  EXPECT_EQ(service, expected);

  fake.Script(PW_CLOSE_PRINTER, 1);
  Send(Request(kPrintClose).U32(0).U32(123));  // any job number
  EXPECT_EQ(print.GetCurrentJob(), 0u);
}

// Even with no owner available, the setup call is still made, with 1 and then owner 0 in its
// record.
TEST_F(PrintService, WinSetupWithoutParentAsksTheMainWindow) {
  // No application in this test: no main window either.
  EXPECT_EQ(WinSetupRecordWithoutParent(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

// A GUI side still starting, as the program's is when it already listens:
// its thread makes the main window, then runs the calls queued to it, as the
// toolkit runs them only once its start-up is over.
class StartingGui : public ui::Application::Host {
 public:
  // The window this host hands to the application, which the setup record must then carry as its
  // owner.
  static constexpr uint32_t kMainWindow = 0x2a00007;
  // _thread is declared last, so the lock, the queue and the flag all exist before Run starts on
  // it.
  explicit StartingGui(ui::Application& app) : _app(app), _thread([this] { Run(); }) {}
  // Sets _stopping under the lock, wakes Run and joins it; Run still runs any calls already queued
  // before it returns.
  ~StartingGui() override {
    {
      std::lock_guard lock(_lock);
      _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
  }
  // True only on the thread that runs Run.
  bool IsGuiThread() const override { return std::this_thread::get_id() == _thread.get_id(); }
  // Queues the call and wakes Run; it accepts calls even before the main window is set.
  bool Post(std::function<void()> call) override {
    {
      std::lock_guard lock(_lock);
      _queue.push_back(std::move(call));
    }
    _changed.notify_all();
    return true;
  }
  void ShowStatus(const std::string&, const std::string&) override {}
  void LeaveMainLoop() override {}

 private:
  // Holds the lock except while a call runs, so a call may itself Post without deadlock. The main
  // window is set only once a call is waiting or stopping has begun, so a caller that posts during
  // start-up finds the window set by the time its call runs.
  void Run() {
    std::unique_lock lock(_lock);
    // The start-up ends while a call already waits for it.
    _changed.wait(lock, [&] { return !_queue.empty() || _stopping; });
    // Set before any queued call runs, so the waiting call finds the window.
    _app.SetMainWindow(kMainWindow);
    for (;;) {
      _changed.wait(lock, [&] { return !_queue.empty() || _stopping; });
      // Reached only when stopping with nothing left, since the wait ends on either condition.
      if (_queue.empty()) return;
      std::function<void()> call = std::move(_queue.front());
      _queue.pop_front();
      lock.unlock();
      call();
      lock.lock();
    }
  }

  ui::Application& _app;
  std::mutex _lock;
  std::condition_variable _changed;
  // Calls posted and not yet run, guarded by _lock.
  std::deque<std::function<void()>> _queue;
  // Set by the destructor; Run returns once it is set and the queue is empty.
  bool _stopping = false;
  std::thread _thread;
};

TEST_F(PrintService, WinSetupBeforeTheMainWindowWaitsForIt) {
  // The program listens before its main window exists: a WIN SETUP that comes
  // first gets the window as the dialog's owner, not PW_NO_OWNER_WINDOW.
  ui::Application app;
  // The host is attached once its thread runs and detached before gui's destructor joins that
  // thread.
  StartingGui gui(app);
  app.AttachHost(&gui);
  Bytes record = WinSetupRecordWithoutParent();
  app.AttachHost(nullptr);
  uint32_t owner = StartingGui::kMainWindow;
  // The expected record: 1 as an int32, then the main window number in host byte order.
  Bytes expected{1, 0, 0, 0};
  expected.insert(expected.end(), reinterpret_cast<uint8_t*>(&owner), reinterpret_cast<uint8_t*>(&owner) + 4);
  EXPECT_EQ(record, expected);
}

// SET DATA COLUMNS changes the decimal point the fake reads through w_decimal_point; it starts as
// ','.
TEST_F(PrintService, DataColumnsSetTheProcessDecimalPoint) {
  using DecimalFn = char (*)(int32_t);
  auto decimal = reinterpret_cast<DecimalFn>(fake.Procedure("w_decimal_point"));
  ASSERT_NE(decimal, nullptr);
  EXPECT_EQ(decimal(0), ',');
  fake.Script(PW_SET_DATA_COLUMNS, -1);  // set even when the call fails
  EXPECT_EQ(Send(Request(kPrintSetDataColumns).U32(3).U8('.')), Z("{\"response\": false}"));
  EXPECT_EQ(decimal(0), '.');
}

TEST_F(PrintService, FontsOfSetFontAndSetColumns) {
  FakePrintDevice& device = scoped.device;
  // The font handle is the first int32 of a SET FONT record and sits at byte 12 of a PAGE COLUMN
  // record.
  auto handleOf = [](const Call& call) {
    int32_t handle = 0;
    std::memcpy(&handle, call.record.data() + (call.op == PW_SET_PAGE_COLUMN ? 12 : 0), 4);
    return handle;
  };
  // A nonzero handle counts as a font while the fake's H_get still finds it in the font class;
  // once the handle is freed, the lookup gives null.
  auto isFont = [&](int32_t handle) {
    return handle && fake.Get<PwHandleGetFn>("H_get")(handle, fake.Word("w_class_font")) != nullptr;
  };
  EXPECT_EQ(Send(Request(kPrintSetFont).U32(1).S("Arial").U32(12).U8(1).U8(0).U8(1).U8(0).I16(5).I16(6).U32(900)),
            Z("{\"response\": true}"));
  std::vector<Call> calls = fake.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, PW_SET_FONT);
  int32_t arial = handleOf(calls[0]);
  EXPECT_TRUE(isFont(arial));
  EXPECT_EQ(device.fontHeights.back(), -100);  // 12 points at 600 dpi

  // The same slot and font again: the same handle.
  fake.Reset();
  // The trailing values differ (0, 0 instead of 5, 6), and the handle is still the same.
  Send(Request(kPrintSetFont).U32(1).S("Arial").U32(12).U8(1).U8(0).U8(1).U8(0).I16(0).I16(0).U32(900));
  EXPECT_EQ(handleOf(fake.Calls().at(0)), arial);

  // A column with its own font; font id 0 makes none.
  fake.Reset();
  // Font id 3 with Courier New at 10 points gives this column a font of its own.
  Send(Request(kPrintSetColumns).U32(2).U32(100).U32(0).U32(0).U32(3).S("Courier New").U32(10).U8(0).U8(1).U8(0)
           .U8('L').U8(0));
  calls = fake.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, 28);
  int32_t courier = handleOf(calls[0]);
  EXPECT_TRUE(isFont(courier));
  EXPECT_NE(courier, arial);

  // A successful close frees them all.
  fake.Reset();
  fake.Script(PW_CLOSE_PRINTER, 1);
  Send(Request(kPrintClose).U32(0).U32(1));
  // The close frees each handle exactly once.
  EXPECT_EQ(fake.FreeCount(arial), 1);
  EXPECT_EQ(fake.FreeCount(courier), 1);
  EXPECT_FALSE(isFont(arial));
}

// 2 x 1 pixels at 24 bits with a file header; `first` is the first pixel byte.
std::string SmallBmp(char first) {
  const char bytes[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, first, 2, 3, 4, 5,
                        6, 0, 0};
  // sizeof counts every byte, the zeros too, where a C-string constructor would stop at the first
  // zero.
  return std::string(bytes, sizeof bytes);
}

class PrintBitmap : public PrintService {
 protected:
  // Builds a picture request: row 100, column 200, width 300, height 400 and flags 2, then the
  // picture bytes as a length-prefixed block.
  Request Picture(const std::string& name, const std::string& bytes) {
    return Request(kPrintBitmap).S(name).U32(100).U32(200).U32(300).U32(400).U16(2).Buf(bytes);
  }
  // The picture folder's files (the folder appears with the first picture).
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    const std::string& folder = worker->GetPrint().GetPictureFolder().Path();
    if (folder.empty()) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }
  // Returns the bitmap handle of the single PW_PRINT_BITMAP call, or 0 if the calls are anything
  // else. The placement fields are checked along the way.
  int32_t PrintedHandle() {
    std::vector<Call> calls = fake.Calls();
    if (calls.size() != 1 || calls[0].op != PW_PRINT_BITMAP) return 0;
    BitmapPrint record;
    std::memcpy(&record, calls[0].record.data(), sizeof record);
    EXPECT_EQ(record.row, 100);
    EXPECT_EQ(record.column, 200);
    EXPECT_EQ(record.height, 400);  // height before width in the record
    EXPECT_EQ(record.width, 300);
    EXPECT_EQ(record.flags, 2);
    return record.bitmap;
  }
};

// The directory parts of the name, .. and backslashes included, play no part. The file goes into a
// folder under TMPDIR named after the user id, open to the owner only, and is gone once printed.
TEST_F(PrintBitmap, PrintsFromAPrivateFileThatGoesAfterwards) {
  EXPECT_EQ(Send(Picture("C:\\pics\\..\\..\\logo.bmp", SmallBmp(1))), Z("{\"response\":true}"));
  int32_t first = PrintedHandle();
  EXPECT_NE(first, 0);
  const std::string folder = worker->GetPrint().GetPictureFolder().Path();
  uid_t uid = getuid();
  EXPECT_EQ(fs::path(folder).parent_path(), tmp / ("vntdesktop-" + std::to_string(uid)));
  // owner_all means read, write and search for the owner and nothing for anyone else.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(Files().empty());

  // The same name and bytes: the same bitmap; other bytes: another one.
  fake.Reset();
  // Another directory with the same base name and bytes gives the first handle back.
  Send(Picture("/x/logo.bmp", SmallBmp(1)));
  EXPECT_EQ(PrintedHandle(), first);
  fake.Reset();
  // The same base name with other bytes gets a new bitmap.
  EXPECT_EQ(Send(Picture("logo.bmp", SmallBmp(9))), Z("{\"response\":true}"));
  int32_t second = PrintedHandle();
  EXPECT_NE(second, first);
  EXPECT_TRUE(Files().empty());

  // The folder goes with the print object.
  worker.reset();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PrintBitmap, RefusedNamesAndPicturesLeaveNothingBehind) {
  // Each of these names is refused before any spooler call: empty, ending in a separator, a last
  // part of "." or "..", one with a control byte, and one of 256 characters.
  for (std::string name : {std::string(""), std::string("dir/"), std::string("a\\."), std::string(".."),
                           std::string("a\x01" "b.bmp"), std::string(256, 'n')}) {
    fake.Reset();
    // Printable makes the control byte readable in the failure message.
    EXPECT_EQ(Send(Picture(name, SmallBmp(1))), Z("{\"response\":false}")) << Printable(name);
    EXPECT_TRUE(fake.Calls().empty());
  }
  // Neither JPEG nor BMP; then no bytes at all: no handle, no call, no file.
  for (const Request& request : {Picture("p.bmp", "plain text"),
                                 Request(kPrintBitmap).S("p.bmp").U32(1).U32(2).U32(3).U32(4).U16(0)}) {
    fake.Reset();
    EXPECT_EQ(Send(request), Z("{\"response\":false}"));
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(Files().empty());
  }
  // Nothing of the failure stayed cached: good bytes under that name print.
  EXPECT_EQ(Send(Picture("p.bmp", SmallBmp(1))), Z("{\"response\":true}"));
  // A short request before the picture bytes: no file is made.
  fake.Reset();
  EXPECT_EQ(Send(Request(kPrintBitmap).S("q.bmp").U32(1).U32(2).U32(3).U32(4)), Z("{\"response\":false}"));
  EXPECT_TRUE(fake.Calls().empty());
}

// A symlink placed under the name in the picture folder makes the print fail, and both the link
// and its target's text stay as they were.
TEST_F(PrintBitmap, AFileFoundUnderTheNameIsNeverTouched) {
  // The first picture makes the folder exist, so the link can be put in it.
  ASSERT_EQ(Send(Picture("a.bmp", SmallBmp(1))), Z("{\"response\":true}"));
  const std::string folder = worker->GetPrint().GetPictureFolder().Path();
  fs::path target = tmp / "precious.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, fs::path(folder) / "logo.bmp");
  fake.Reset();
  EXPECT_EQ(Send(Picture("logo.bmp", SmallBmp(1))), Z("{\"response\":false}"));
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "logo.bmp"));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

// A 100000-byte picture is logged as a parameter line shorter than 400 characters that states its
// size.
TEST_F(PrintBitmap, ThePictureDumpIsBounded) {
  std::vector<std::string> lines;
  int level = util::GetLogLevel();
  util::SetLogLevel(util::kLogDebug);
  auto previous = util::SetLogSink([&](const util::LogRecord& r) { lines.emplace_back(r.message); });
  Send(Picture("big.bmp", std::string(100000, 'x')));
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  bool found = false;
  for (const std::string& line : lines) {
    if (line.rfind("\tparameters - fileName:big.bmp, bitmap:", 0) != 0) continue;
    found = true;
    EXPECT_LT(line.size(), 400u);
    EXPECT_NE(line.find("(100000 bytes)"), std::string::npos) << line;
  }
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

// With CUPS_SERVER pointing at a socket no scheduler serves, the list cannot be built. No list is
// kept after the failure, so the second ENUM builds again and the log shows two failed builds.
TEST_F(PrintService, AFailedPrinterListIsBuiltAgainByTheNextEnum) {
  // No scheduler behind this socket: the enumeration fails.
  setenv("CUPS_SERVER", (tmp / "no-cupsd.sock").c_str(), 1);
  std::vector<std::string> lines;
  int level = util::GetLogLevel();
  util::SetLogLevel(util::kLogDebug);
  auto previous = util::SetLogSink([&](const util::LogRecord& r) { lines.emplace_back(r.message); });
  EXPECT_EQ(Send(Request(kPrintEnumPrinters)), Z("{\"response\": false}"));
  // After the failure, the print object holds no list at all.
  EXPECT_EQ(worker->GetPrint().GetPrinterList(), nullptr);
  EXPECT_EQ(Send(Request(kPrintEnumPrinters)), Z("{\"response\": false}"));
  util::SetLogSink(previous);
  util::SetLogLevel(level);
  unsetenv("CUPS_SERVER");
  int builds = 0;
  for (const std::string& line : lines)
    if (line.rfind("build_printer_list_32 - ALoadPrinterInfo(4) failed", 0) == 0) ++builds;
  EXPECT_EQ(builds, 2);
}

}  // namespace
