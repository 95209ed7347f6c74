// The print service's frame (method table, log lines, reply) and its
// methods for printers, jobs, printer settings, margins, job status and the
// preferred printer. The drawing methods live in protocol-print-graphics.cpp.
#include "protocol/protocol-print.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/codepage.h"
#include "protocol/protocol-print-methods.h"
#include "protocol/protocol.h"
#include "runtime/print-device.h"
#include "ui/application.h"
#include "util/log.h"
#include "worker.h"

namespace {

using util::Json;

// Byte size of every character field in the spooler records, and the default limit FieldText reads
// up to.
constexpr size_t kField = 80;

// The ANSI text of a record field: up to its first NUL, at most 80 bytes.
std::string FieldText(const char* field, size_t capacity = kField) {
  // strnlen stops at the capacity, so a field that FieldCopy filled to all 80 bytes with no NUL is
  // still read within the record before its ANSI bytes are turned into UTF-8.
  return win::AnsiToUtf8(std::string_view(field, strnlen(field, capacity)));
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// SET PRINTER and GET PRINTER STATUS pass the extended record with two zero
// bytes behind it.
struct PrinterInfoPadded {
  PrinterInfo info;
  // The record comes from make_unique with value-initialisation, so these two bytes start as
  // zeros, and so does every record field a method does not set.
  uint8_t tail[2];
};
// Fixes the size of the block that SET PRINTER and GET PRINTER STATUS hand to the spooler, so a
// layout change in PrinterInfo or in the padding fails the build instead of sending a block of
// another size.
static_assert(sizeof(PrinterInfoPadded) == 356);

// The answer of SET PRINTER, GET INFO and GET CURRENT INFO.
std::string PrinterInfoReply(const PrinterInfo& p) {
  // Builds one printer object from the record as the spooler left it and wraps it as
  // {"printers":[...]}, without the "response" member that rurPrintResponse adds.
  Json printer;
  printer["name"] = FieldText(p.device);
  printer["port"] = FieldText(p.port);
  printer["driver"] = FieldText(p.driver);
  printer["driver_version"] = p.drv_version;
  printer["printer_number"] = p.no_of_printers;
  printer["is_default"] = p.is_default;
  printer["quality"] = p.quality;
  printer["copies"] = p.copies;
  printer["orientation"] = p.orientation;
  printer["duplex"] = p.duplex;
  printer["collate"] = p.collate;
  printer["color"] = p.color;
  printer["paperSize"] = p.curr_papersize;
  printer["curr_tray"] = p.curr_tray;
  printer["curr_copies"] = p.curr_copies;
  printer["curr_orientation"] = p.curr_orientation;
  printer["curr_duplex"] = p.curr_duplex;
  printer["curr_collate"] = p.curr_collate;
  printer["curr_color"] = p.curr_color;
  Json reply;
  reply["printers"] = Json::array({printer});
  return util::JsonText(reply);
}

// Copies the record's job number, status, queue position and page counts into a "response" object.
std::string JobStatusReply(const JobStatus& s) {
  return rurPrintResponse({{"jobId", s.job},
                           {"jobStatus", s.status},
                           {"jobPosition", s.position},
                           {"totalPage", s.total_pages},
                           {"printedPage", s.pages_printed}});
}

// The window that owns the print dialog: the worker's parent, else the
// program's main window, so that the dialog still shows when the window
// manager names no foreground window. The program listens before it makes
// its main window, and a client may ask at once: with no window yet the
// request waits for the GUI thread, which makes the window during its
// start-up, before it runs any call queued to it.
uint32_t DialogOwner(const Worker& worker) {
  // A non-zero parent window always wins, and the GUI thread is never consulted then.
  if (worker.GetParent()) return worker.GetParent();
  ui::Application* application = ui::GetApplication();
  // With no application object there is no window to offer, and 0 goes to the spooler as the
  // owner.
  if (!application) return 0;
  // The empty task only blocks this worker until the GUI thread has run it, and by then the main
  // window exists, so it is read a second time.
  if (!application->GetMainWindow()) application->RunOnGuiAndWait([] {});
  return application->GetMainWindow();
}

// ---- printers, jobs and settings ----

std::string GetPrinters(PrintCall& call) {
  // The record is zeroed, and on success the spooler fills in only the printer count that the
  // reply shows.
  auto record = std::make_unique<PrinterInfo>();
  if (call.print.Spool(PW_GET_NO_PRINTERS, 0, 0, record.get()) <= 0) return "{\"response\": false}";
  Json reply;
  reply["printers"] = Json::array({Json{{"printer_number", record->no_of_printers}}});
  return util::JsonText(reply);
}

std::string Open(PrintCall& call) {
  bool raw = false;
  // A request whose flag cannot be read makes no spooler call, and the errCode it reports is
  // whatever error the print object still holds.
  if (!call.in.GetBool(&raw)) return ErrCodeReply(call);
  VNT_LOG_DEBUG("\tparameters - raw:%s", TrueFalse(raw));
  // The raw flag goes to the spooler as 1 or 0, and the result is the new file id, where only a
  // positive value counts as an open job.
  int32_t job = call.print.Spool(PW_OPEN_PRINTER, raw ? 1 : 0, 0, nullptr);
  if (job <= 0) return ErrCodeReply(call);
  return rurPrintResponse({{"fileId", job}});
}

std::string Close(PrintCall& call) {
  int32_t lines = 0, fileId = 0;
  // Both numbers must be read or nothing is spooled, and after that the answer is true whatever
  // the spooler returns.
  if (!call.in.GetULong(&lines) || !call.in.GetULong(&fileId)) return "{\"response\":false}";
  // The advance has to come before the close for the same fileId, and it is skipped when the line
  // count is zero or negative.
  if (lines > 0) call.print.Spool(PW_ADV_PRINTER, fileId, lines, nullptr);
  call.print.Spool(PW_CLOSE_PRINTER, fileId, 0, nullptr);
  return "{\"response\":true}";
}

// Lines to advance as the library takes them: the magnitude, which for
// INT32_MIN does not fit and is clamped.
int32_t LineMagnitude(int32_t lines) {
  // For example, -5 gives 5 and 7 stays 7, while INT32_MIN would overflow on negation and so
  // becomes INT32_MAX.
  return lines == INT32_MIN ? INT32_MAX : (lines < 0 ? -lines : lines);
}

// The sign of lineFeed picks where the advance goes: -2 advances 2 lines, then writes, then
// advances 0, while 3 writes first and then advances 3. A write is always followed by one advance
// call, even when that advance is 0.
std::string Write(PrintCall& call) {
  int32_t fileId = 0, lineFeed = 0;
  std::string text;
  if (!call.in.GetULong(&fileId) || !call.in.GetULong(&lineFeed) || !call.in.GetString(&text))
    return "{\"response\": false}";
  // Only the log narrows fileId and lineFeed to 16 bits, and the spooler still gets the full
  // values.
  VNT_LOG_DEBUG("\tparameters - fileId:%hu, line_feed:%hd, testo:'%s'", static_cast<uint16_t>(fileId),
                static_cast<int16_t>(lineFeed), text.c_str());
  std::string bytes = win::Utf8ToAnsi(text);
  // The ANSI byte count is clamped so it fits the 32-bit count argument.
  int32_t n = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
  if (lineFeed < 0) call.print.Spool(PW_ADV_PRINTER, fileId, LineMagnitude(lineFeed), nullptr);
  int32_t written = call.print.Spool(PW_WRITE_PRINTER, fileId, n, bytes.data());
  call.print.Spool(PW_ADV_PRINTER, fileId, lineFeed > 0 ? LineMagnitude(lineFeed) : 0, nullptr);
  // Success means the spooler reports exactly n bytes written, so a partial write answers false.
  return written == n ? "{\"response\": true}" : "{\"response\": false}";
}

std::string GetMargins(PrintCall& call) {
  auto m = std::make_unique<PrintMargins>();
  // The result is not checked, so a failed call answers with the zeros of the fresh record.
  call.print.Spool(PW_GET_MARGINS, 0, 0, m.get());
  return util::Format("{\"response\":{\"units\":%hd,\"top\":%d,\"left\": %d,\"bottom\":%d,\"right\":%d}}",
                     static_cast<int16_t>(m->units), m->top, m->left, m->bottom, m->right);
}

std::string SetMargins(PrintCall& call) {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  uint16_t units = 0;
  if (!call.in.GetULong(&top) || !call.in.GetULong(&bottom) || !call.in.GetULong(&left) ||
      !call.in.GetULong(&right) || !call.in.GetUShort(&units))
    return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - top:%d, bottom:%d, left:%d, right:%d, units:%hu", top, bottom, left, right, units);
  auto m = std::make_unique<PrintMargins>();
  *m = PrintMargins{top, bottom, left, right, units};
  // Only a positive result is success (a negative one is a failure).
  return call.print.Spool(PW_SET_MARGINS, 0, 0, m.get()) > 0 ? "{\"response\":true}" : "{\"response\": false}";
}

std::string GetPageLayout(PrintCall& call) {
  auto layout = std::make_unique<PageLayout>();
  if (call.print.Spool(PW_GET_PAGE_LAYOUT, 0, 0, layout.get()) <= 0) return ErrCodeReply(call);
  // Each count is cast to 16 bits unsigned before %d, so the reply shows values from 0 to 65535.
  return util::Format("{\"response\":{\"layout\":{\"rows\":%d, \"columns\":%d}}}",
                     static_cast<uint16_t>(layout->lines_per_page), static_cast<uint16_t>(layout->columns_per_page));
}

std::string GetJobStatus(PrintCall& call) {
  std::string device;
  int32_t job = 0;
  if (!call.in.GetString(&device) || !call.in.GetULong(&job)) return "{\"response\":false}";
  VNT_LOG_DEBUG("\tparameters - device:'%s', job_id:%d", device.c_str(), job);
  auto status = std::make_unique<JobStatus>();
  // The device name is blank-padded to 80 characters here, whereas SET JOB STATUS copies it
  // unpadded.
  BlankPaddedCopy(status->device, device);
  status->job = job;
  int32_t result = call.print.Spool(PW_GET_JOB_STATUS, 0, 0, status.get());
  // A failure carries the spooler's raw result in retVal rather than the last printing error.
  if (result <= 0) return util::Format("{\"response\": false, \"retVal\": %d}", result);
  return JobStatusReply(*status);
}

std::string SetPrinter(PrintCall& call) {
  std::string device, title;
  // The thirteen shorts arrive in the order of the enum below, which is also their index in this
  // array, so the request order and the enum have to change together.
  int16_t v[13] = {};
  if (!call.in.GetLargeString(&device)) return "{\"response\": false}";
  for (int16_t& value : v)
    if (!call.in.GetShort(&value)) return "{\"response\": false}";
  if (!call.in.GetLargeString(&title)) return "{\"response\": false}";
  enum { kCopies, kCurrCopies, kOrientation, kCurrOrientation, kQuality, kDuplex, kCurrDuplex, kCollate,
         kCurrCollate, kPaperSize, kSource, kColor, kCurrColor };
  VNT_LOG_DEBUG(
      "\tparameters - device:'%s', copies:%hd, orientation:%hd, printQuality:%hd, duplex:%hd, collate:%hd, "
      "paperSize:%hd, source:%hd, color:%hd, title:'%s'",
      device.c_str(), v[kCopies], v[kOrientation], v[kQuality], v[kDuplex], v[kCollate], v[kPaperSize], v[kSource],
      v[kColor], title.c_str());
  // The padded, zeroed record leaves port, driver and every other unset field at zero, and it ends
  // with the two zero tail bytes.
  auto record = std::make_unique<PrinterInfoPadded>();
  PrinterInfo& p = record->info;
  FieldCopy(p.device, device);
  p.copies = v[kCopies];
  p.curr_copies = v[kCurrCopies];
  p.orientation = v[kOrientation];
  p.curr_orientation = v[kCurrOrientation];
  p.quality = v[kQuality];
  p.duplex = v[kDuplex];
  p.curr_duplex = v[kCurrDuplex];
  p.collate = v[kCollate];
  p.curr_collate = v[kCurrCollate];
  p.curr_papersize = v[kPaperSize];
  // The request's source value is the one stored as the current tray.
  p.curr_tray = v[kSource];
  p.color = v[kColor];
  p.curr_color = v[kCurrColor];
  FieldCopy(p.print_title, title);
  if (call.print.Spool(PW_SET_PRINTER_EX, 0, 0, record.get()) <= 0) return "{\"response\": false}";
  // The answer shows the record as it stands after the call, so any fields the spooler filled in
  // are included.
  return PrinterInfoReply(p);
}

std::string WinSetup(PrintCall& call) {
  uint8_t flags = 0;
  if (!call.in.GetUChar(&flags)) return "{\"response\":false}";
  VNT_LOG_DEBUG("\tparameters - printDlgExFlags:%hhu", flags);
  // The setup block is two 32-bit words, the dialog flags and then the owner window.
  auto setup = std::make_unique<uint32_t[]>(2);
  setup[0] = flags;
  // This may block until the GUI thread has made the main window.
  setup[1] = DialogOwner(call.worker);
  int32_t result = call.print.Spool(PW_SETUP_EX, 0, 0, setup.get());
  // The spooler's result is passed back as it is, whatever its sign.
  return rurPrintResponse({{"returnVal", result}});
}

std::string SetJob(PrintCall& call) {
  uint32_t jobId = 0;
  if (!call.in.GetULong(&jobId)) return "{\"response\":false}";
  VNT_LOG_DEBUG("\tparameters - JobId:%u", jobId);
  // The unsigned id goes to the spooler as a 32-bit signed value, and the answer is the spooler's
  // result, not the id that was asked for.
  auto job = std::make_unique<int32_t>(static_cast<int32_t>(jobId));
  int32_t result = call.print.Spool(PW_SET_JOB, 0, 0, job.get());
  return rurPrintResponse({{"jobId", result}});
}

std::string GetSpoolErr(PrintCall& call) {
  return rurPrintResponse({{"last_error", call.print.Spool(PW_GET_SPOOL_ERR, 0, 0, nullptr)}});
}

// The non-zero entries among the first `count` (limited to 0..max) of a
// media array.
Json MediaList(const uint16_t* entries, int16_t count, int16_t max) {
  Json list = Json::array();
  // count is limited to 0..max, so a negative count lists nothing and a count of 50 against a max
  // of 41 reads 41 entries, and zero entries are left out.
  for (int16_t i = 0; i < std::clamp<int16_t>(count, 0, max); ++i)
    if (entries[i]) list.push_back(entries[i]);
  return list;
}

std::string GetMedia(PrintCall& call) {
  std::string name, port;
  if (!call.in.GetString(&name)) return "{\"response\": false}";
  // A missing port leaves the port field all zeros.
  if (!call.in.GetString(&port)) port.clear();  // the port is optional
  VNT_LOG_DEBUG("\tparameters - printerName:'%s', printerPort:'%s'", name.c_str(), port.c_str());
  auto media = std::make_unique<PrinterMedia>();
  FieldCopy(media->device, name);
  FieldCopy(media->port, port);
  if (call.print.Spool(PW_GET_PRINTER_MEDIA, 0, 0, media.get()) <= 0) return "{\"response\": false}";
  Json reply;
  // Trays are read from at most 13 entries and papers from at most 41.
  reply["response"]["trays"] = MediaList(media->sources, media->source_count, 13);
  reply["response"]["papers"] = MediaList(media->papers, media->paper_count, 41);
  return util::JsonText(reply);
}

std::string GetPrinterStatus(PrintCall& call) {
  std::string device;
  if (!call.in.GetString(&device)) return "{\"response\":false}";
  VNT_LOG_DEBUG("\tparameters - device:'%s'", device.c_str());
  // This uses the same padded, zeroed block as SET PRINTER, with only the device name set.
  auto record = std::make_unique<PrinterInfoPadded>();
  FieldCopy(record->info.device, device);
  int32_t status = call.print.Spool(PW_GET_PRINTER_STATUS, 0, 0, record.get());
  // The status is the spooler's result as it is, so a failure is not told apart from any other
  // value.
  return rurPrintResponse({{"printerStatus", status}});
}

std::string SetJobStatus(PrintCall& call) {
  std::string device;
  uint32_t job = 0, command = 0;
  if (!call.in.GetString(&device) || !call.in.GetULong(&job) || !call.in.GetULong(&command))
    return "{\"response\":false}";
  VNT_LOG_DEBUG("\tparameters - device:'%s', job_id:%u, job_status_cmd:%u", device.c_str(), job, command);
  auto status = std::make_unique<JobStatus>();
  FieldCopy(status->device, device);
  status->job = static_cast<int32_t>(job);
  // The command travels in the status field, and a successful reply shows whatever the spooler
  // left in the record.
  status->status = static_cast<int32_t>(command);
  if (call.print.Spool(PW_SET_JOB_STATUS, 0, 0, status.get()) <= 0) return "{\"response\":false}";
  return JobStatusReply(*status);
}

std::string GetCapabilities(PrintCall& call) {
  // A single byte starting at 0, and only '1' written into it by the spooler answers true.
  auto capability = std::make_unique<char>(0);
  if (call.print.Spool(PW_GET_CAPABILITIES, 0, 0, capability.get()) <= 0)
    return "{\"response\":{\"capabilities\":false}}";
  return rurPrintResponse({{"capabilities", *capability == '1'}});
}

std::string AdvPrinter(PrintCall& call) {
  int32_t fileId = 0, lineFeed = 0;
  if (!call.in.GetULong(&fileId) || !call.in.GetULong(&lineFeed)) return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - fileId:%hu, line_feed:%hd", static_cast<uint16_t>(fileId),
                static_cast<int16_t>(lineFeed));
  // Unlike WRITE, the line count is passed with its sign, and the answer is true whatever the
  // spooler does.
  call.print.Spool(PW_ADV_PRINTER, fileId, lineFeed, nullptr);
  return "{\"response\": true}";
}

std::string EnumPrinters(PrintCall& call) {
  // A failed build leaves no list, so the next request tries again.
  if (!call.print.GetPrinterList() && call.print.build_printer_list_32(true) <= 0) return "{\"response\": false}";
  Json reply = Json::array();
  // It is checked again because a build that reports success may still leave no list, and then the
  // answer is an empty array.
  if (const auto* list = call.print.GetPrinterList())
    for (const auto& entry : *list)
      reply.push_back(Json{{"printer", FieldText(entry->info.device)}, {"default", entry->info.is_default}});
  return util::JsonText(reply);
}

std::string GetInfo(PrintCall& call) {
  std::string device;
  int16_t number = 0;
  if (!call.in.GetString(&device) || !call.in.GetShort(&number)) return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - device:'%s', numDevice:%d", device.c_str(), static_cast<uint16_t>(number));
  auto record = std::make_unique<PrinterInfo>();
  // An empty device together with number -1 asks for the default printer, whose name from the
  // print device is blank-padded to 80 characters before the call.
  if (device.empty() && number == -1) {
    // The default printer is meant.
    std::string name = win::WideToUtf8(rurPrintDevice().DefaultPrinterName());
    BlankPaddedCopy(record->device, name);
    VNT_LOG_DEBUG("\tset the default printer - device:'%s'", FieldText(record->device).c_str());
    record->no_of_printers = 0;
  } else {
    // Any other negative number, including -1 with a device name, becomes printer 0.
    record->no_of_printers = number >= 0 ? number : 0;
    FieldCopy(record->device, device);
  }
  if (call.print.Spool(PW_GET_PRINTER_INFO_EX, 0, 0, record.get()) <= 0) return "{\"response\": false}";
  return PrinterInfoReply(*record);
}

std::string PreferredPrinterSet(PrintCall& call) {
  // The buffer has one byte more than kText and value-initialisation zeroes it, so the text copied
  // back always has a NUL within 1025 bytes.
  constexpr size_t kText = 1024;
  std::string text;
  if (!call.in.GetString(&text)) return "{\"response\": false}";
  // Without the library nothing was stored: the client's text is no answer.
  if (!call.print.GetRunTime().CanSpool()) return "{\"response\": false}";
  auto buffer = std::make_unique<char[]>(kText + 1);
  std::string bytes = win::Utf8ToAnsi(text);
  // Only the first 1024 ANSI bytes of the request text are kept.
  std::memcpy(buffer.get(), bytes.data(), std::min(bytes.size(), kText));
  // The result is ignored, and the answer reports the printer name that the buffer holds after the
  // call.
  call.print.Spool(PW_PREFERRED_PRINTER_SET, 0, 0, buffer.get());
  Json reply;
  reply["response"] = true;
  reply["printer"] = FieldText(buffer.get(), kText);
  return util::JsonText(reply);
}

std::string GetCurrentInfo(PrintCall& call) {
  int16_t number = 0;
  std::string device;
  // The number is read before the device name here, the reverse of GET INFO.
  if (!call.in.GetShort(&number) || !call.in.GetString(&device)) return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - device:'%s', numDevice:%d", device.c_str(), static_cast<uint16_t>(number));
  auto record = std::make_unique<PrinterInfo>();
  record->no_of_printers = number >= 0 ? number : 0;
  FieldCopy(record->device, device);
  if (call.print.Spool(PW_GET_CURRENT_INFO_EX, 0, 0, record.get()) <= 0) return "{\"response\": false}";
  return PrinterInfoReply(*record);
}

// ---- the frame ----

enum class JobLine { kNone, kFull, kLow16 };

// Sends a print method's reply after the job and error lines of its log.
uint8_t* FinishReply(CobolPrint& print, const std::string& reply, uint32_t* length) {
  // Every method's reply passes through here, so each request logs the last printing error just
  // before its reply is sent.
  VNT_LOG_DEBUG("\tlast printing error %d", print.GetLastPrintError());
  return rurLoggedTextReply(reply, length);
}

// The method and its job log line are chosen at compile time: kNone logs no job, kFull logs the
// 32-bit job and kLow16 logs only its low 16 bits.
template <std::string (*Method)(PrintCall&), JobLine job>
uint8_t* Run(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  CobolPrint& print = worker->GetPrint();
  if constexpr (job == JobLine::kFull) VNT_LOG_DEBUG("\tcurrent print job %u", print.GetCurrentJob());
  if constexpr (job == JobLine::kLow16)
    VNT_LOG_DEBUG("\tcurrent print job %hu", static_cast<uint16_t>(print.GetCurrentJob()));
  // PrintCall holds references to the worker, print object and reader, and they stay valid only
  // for this one call.
  PrintCall call{*worker, print, *reader};
  return FinishReply(print, Method(call), length);
}

// The codes without a method have fixed answers.
uint8_t* Unknown(uint16_t method, Worker* worker, util::BufferReader*, uint32_t* length) {
  // Code 22 answers false and every other code without a method answers true, and none of them
  // touches the spooler or the request.
  return FinishReply(worker->GetPrint(), method == 22 ? "{\"response\": false}" : "{\"response\": true}", length);
}

// Codes 22, 25, 26 and 34 have no entry, and each text is the method's name as it appears in the
// log.
constexpr ServiceMethod kMethods[] = {
    {1, "PRINT|GET PRINTERS", Run<GetPrinters, JobLine::kNone>},
    {2, "PRINT|OPEN", Run<Open, JobLine::kNone>},
    {3, "PRINT|CLOSE", Run<Close, JobLine::kNone>},
    {4, "PRINT|WRITE", Run<Write, JobLine::kNone>},
    {5, "PRINT|GET MARGINS", Run<GetMargins, JobLine::kFull>},
    {6, "PRINT|SET MARGINS", Run<SetMargins, JobLine::kLow16>},
    {7, "PRINT|GET PAGE LAYOUT", Run<GetPageLayout, JobLine::kFull>},
    {8, "PRINT|GET JOB STATUS", Run<GetJobStatus, JobLine::kNone>},
    {9, "PRINT|GRAPH DRAW", Run<rurPrintGraphDraw, JobLine::kFull>},
    {10, "PRINT|GRAPH BRUSH", Run<rurPrintGraphBrush, JobLine::kLow16>},
    {11, "PRINT|GRAPH PEN", Run<rurPrintGraphPen, JobLine::kFull>},
    {12, "PRINT|PRINT BITMAP", Run<rurPrintBitmap, JobLine::kLow16>},
    {13, "PRINT|MOVE TO POS", Run<rurPrintMoveToPos, JobLine::kFull>},
    {14, "PRINT|SET TXT COLOR", Run<rurPrintSetTextColor, JobLine::kFull>},
    {15, "PRINT|SET FONT", Run<rurPrintSetFont, JobLine::kFull>},
    {16, "PRINT|SET STD FONT", Run<rurPrintSetStdFont, JobLine::kFull>},
    {17, "PRINT|SET PAGE LINES", Run<rurPrintSetPageLines, JobLine::kLow16>},
    {18, "PRINT|SET PRINTER", Run<SetPrinter, JobLine::kLow16>},
    {19, "PRINT|WIN SETUP", Run<WinSetup, JobLine::kFull>},
    {20, "PRINT|SET JOB", Run<SetJob, JobLine::kFull>},
    {21, "PRINT|GET SPOOL ERR", Run<GetSpoolErr, JobLine::kFull>},
    {23, "PRINT|GET MEDIA", Run<GetMedia, JobLine::kFull>},
    {24, "PRINT|GET PRINTER STATUS", Run<GetPrinterStatus, JobLine::kNone>},
    {27, "PRINT|SET JOB STATUS", Run<SetJobStatus, JobLine::kFull>},
    {28, "PRINT|GET CAPABILITIES", Run<GetCapabilities, JobLine::kLow16>},
    {29, "PRINT|SET COLUMNS", Run<rurPrintSetColumns, JobLine::kLow16>},
    {30, "PRINT|SET DATA COLUMNS", Run<rurPrintSetDataColumns, JobLine::kLow16>},
    {31, "PRINT|CLEAR COLUMNS", Run<rurPrintClearColumns, JobLine::kLow16>},
    {32, "PRINT|CLEAR DATA COLUMNS", Run<rurPrintClearDataColumns, JobLine::kLow16>},
    {33, "PRINT|ADV PRINTER", Run<AdvPrinter, JobLine::kNone>},
    {35, "PRINT|ENUM PRINTERS", Run<EnumPrinters, JobLine::kNone>},
    {36, "PRINT|GET INFO", Run<GetInfo, JobLine::kNone>},
    {37, "PRINT|PREFERRED PRINTER SET", Run<PreferredPrinterSet, JobLine::kNone>},
    {38, "PRINT|GET CURRENT INFO", Run<GetCurrentInfo, JobLine::kNone>},
};

}  // namespace

std::string rurPrintResponse(util::Json members) { return util::JsonText({{"response", std::move(members)}}); }

std::string ErrCodeReply(const PrintCall& call) {
  return rurPrintResponse({{"errCode", call.print.GetLastPrintError()}});
}

std::string RetCodeFalseReply(const PrintCall& call) {
  return rurPrintResponse({{"retCode", false}, {"errCode", call.print.GetLastPrintError()}});
}

std::string RetCodeFalseSpaced(const PrintCall& call) {
  // The text is built by hand with spaces, so its bytes differ from the JSON writer's output for
  // the same members.
  return util::Format("{\"response\": {\"retCode\": false, \"errCode\": %d}}", call.print.GetLastPrintError());
}

void FieldCopy(char (&field)[80], std::string_view utf8) {
  // The field takes the ANSI form, so the limit counts ANSI bytes, not UTF-8 bytes.
  std::string bytes = win::Utf8ToAnsi(utf8);
  // A text of 80 bytes or more fills the field with no terminator.
  size_t n = std::min(bytes.size(), sizeof field);
  std::memcpy(field, bytes.data(), n);
  // The rest of the field is zeroed, so no earlier contents remain behind a short name.
  std::memset(field + n, 0, sizeof field - n);
}

void BlankPaddedCopy(char (&field)[80], std::string_view utf8) {
  // The padding is added to the UTF-8 text and FieldCopy converts it afterwards.
  std::string text(utf8);
  // Padding counts 8-bit characters.
  size_t characters = win::Utf8ToAnsi(text).size();
  if (characters < sizeof field) text.append(sizeof field - characters, ' ');
  FieldCopy(field, text);
}

uint8_t* rurPrintHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // Dispatch goes through kMethods, and Unknown answers any code that is not in the table.
  return rurRunMethod({kMethods, "reader.GetUShort(&method)", Unknown}, worker, reader, length);
}
