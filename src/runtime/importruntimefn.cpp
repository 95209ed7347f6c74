/*
 * Binds the spooler library and the JPEG helper at run time, registers the host's call-backs and
 * declares the two handle types, then funnels every spooler call through one process-wide
 * recursive lock. LoadDLLAndFunction orders the steps: exports are bound first, the handle lock is
 * published for the static destroy call-backs, and only then are call-backs registered and types
 * declared. CallSpoolerLocked selects the default printer before the first ordinary call of each
 * object. The decimal point the library asks for is one atomic shared by every object. Each
 * constructor resets that atomic to ','. The configuration accessors only forward to the
 * RunTimeConfig singleton.
 */
#include "runtime/importruntimefn.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "platform/codepage.h"
#include "platform/lazylib.h"
#include "runtime/library-path.h"
#include "runtime/print-device.h"
#include "printwell/printerinfo.h"
#include "runtime/runtimeconfig.h"
#include "util/log.h"

namespace {

// Read by the library's w_decimal_point call-back from any worker, hence atomic.
std::atomic<char> g_decimalPoint{','};

// An empty resolved path loads nothing; RTLD_NOW resolves all symbols at load so an unresolved
// dependency fails here, and RTLD_LOCAL keeps the library's symbols out of the global namespace.
void* LoadRuntimeLibrary(std::string_view windowsName) {
  std::string path = rurRuntimeLibraryPath(windowsName);
  if (path.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

// Only the low byte is kept: 0x12E stores 0x2E.
void SetDecimalPoint(int32_t c) { g_decimalPoint.store(static_cast<char>(c & 0xFF)); }

// A function-local static, built on first use; the same lock for every object in the process.
std::recursive_mutex& ImportRunTimeFn::SpoolerLock() {
  static std::recursive_mutex lock;
  return lock;
}

ImportRunTimeFn::ImportRunTimeFn() {
  RunTimeConfig::Instance().WriteDefaults();
  g_decimalPoint.store(',');
}

void ImportRunTimeFn::LoadDLLAndFunction() {
  _printwell = LoadRuntimeLibrary("printwell.dll");
  VNT_LOG_DEBUG(_printwell ? "Library printwell.dll loaded" : "Library printwell.dll not loaded");
  if (_printwell) {
    // A missing export leaves its entry empty; what needs it then does nothing.
    win::LazyBinder bind(_printwell);
    bind("w_spooler", _w_spooler);
    bind("f_errno", _f_errno);
    bind("f_int_errno", _f_int_errno);
    bind("HBUILDV", _HBUILDV);
    bind("H_declare", _H_declare);
    bind("H_undeclare", _H_undeclare);
    bind("H_get", _H_get);
    bind("H_lock", _H_lock);
    bind("H_FREE", _H_FREE);
    bind("w_class_font", _w_class_font);
    bind("w_class_bitmap", _w_class_bitmap);
    bind("w_hZelSpoolerDC", _w_hZelSpoolerDC);
    bind("SPLRegisterProcedure", _SPLRegisterProcedure);
    // The destroy call-backs are static and cannot reach this object, so they use this
    // process-wide copy; the latest binding's pointer wins.
    if (_H_lock) SetHandleLock(_H_lock);
    RegisterCallbacks();
    DeclareHandleTypes();
  }
  // The JPEG helper is bound even when the spooler library is missing.
  BindImageDecoder();
}

void ImportRunTimeFn::RegisterCallbacks() {
  if (!_SPLRegisterProcedure) return;
  // The order of the library's slot table.
  _SPLRegisterProcedure("ACGetValueBool", reinterpret_cast<void*>(&ImportRunTimeFn::_ACGetValueBool));
  _SPLRegisterProcedure("ACGetValueShort", reinterpret_cast<void*>(&ImportRunTimeFn::_ACGetValueShort));
  _SPLRegisterProcedure("ACGetValueString", reinterpret_cast<void*>(&ImportRunTimeFn::_ACGetValueString));
  _SPLRegisterProcedure("w_decimal_point", reinterpret_cast<void*>(&ImportRunTimeFn::w_decimal_point));
  _SPLRegisterProcedure("w3get_font_info", reinterpret_cast<void*>(&ImportRunTimeFn::w3get_font_info));
  _SPLRegisterProcedure("w_check_message", reinterpret_cast<void*>(&ImportRunTimeFn::w_check_message));
}

// The class words live in the library; 0 means not yet declared. Testing and declaring under the
// spooler lock keeps two workers binding at once from declaring a type twice.
void ImportRunTimeFn::DeclareHandleTypes() {
  if (!_H_declare || !_w_class_font || !_w_class_bitmap) return;
  // The library's words say whether an earlier binding of this process
  // declared the types already; every worker's handles share them.
  std::lock_guard<std::recursive_mutex> guard(SpoolerLock());
  if (*_w_class_font == 0) {
    HandleTypeDesc font{kFontObjectSize, 0, 0, 1, nullptr, &ImportRunTimeFn::HFreeFont};
    *_w_class_font = _H_declare(&font);
  }
  if (*_w_class_bitmap == 0) {
    HandleTypeDesc bitmap{kBitmapObjectSize, 0, 0, 1, nullptr, &ImportRunTimeFn::HFreeBitmap};
    *_w_class_bitmap = _H_declare(&bitmap);
  }
}

// Without the helper all five entries stay null, so IsJpegDecoderAvailable answers false.
void ImportRunTimeFn::BindImageDecoder() {
  _imgdec32 = LoadRuntimeLibrary("imgdec32.dll");
  if (!_imgdec32) {
    VNT_LOG_DEBUG("Library imgdec32.dll not loaded");
    return;
  }
  win::LazyBinder bind(_imgdec32);
  bind("jpeginfofrombuffer", _jpeginfofrombuffer);
  bind("allocDIB", _allocDIB);
  bind("loadjpgfrombuffer", _loadjpgfrombuffer);
  bind("imagetodib", _imagetodib);
  bind("freeimage", _freeimage);
  VNT_LOG_DEBUG("Library imgdec32.dll loaded");
}

bool ImportRunTimeFn::IsJpegDecoderAvailable() const {
  return _imgdec32 && _jpeginfofrombuffer && _allocDIB && _loadjpgfrombuffer && _imagetodib && _freeimage;
}

// Without the library this answers 0 and never takes the lock.
int32_t ImportRunTimeFn::CallSpooler(int32_t op, int32_t type, int32_t len, void* buf) {
  if (!_printwell || !_w_spooler) return 0;
  std::lock_guard<std::recursive_mutex> guard(SpoolerLock());
  return CallSpoolerLocked(op, type, len, buf);
}

int32_t ImportRunTimeFn::CallSpoolerKeepingError(int32_t op, int32_t type, int32_t len, void* buf,
                                                 int32_t* lastError) {
  *lastError = 0;
  if (!_printwell || !_w_spooler) return 0;
  std::lock_guard<std::recursive_mutex> guard(SpoolerLock());
  int32_t result = CallSpoolerLocked(op, type, len, buf);
  // Read under the same lock hold as the failing call, so the error is that call's.
  if (result < 0) *lastError = _w_spooler(PW_GET_SPOOL_ERR, 0, 0, nullptr);
  return result;
}

// Callers hold SpoolerLock. The flag is set before initDefaultPrinter runs, so its own nested
// spooler calls here do not start the default selection again.
int32_t ImportRunTimeFn::CallSpoolerLocked(int32_t op, int32_t type, int32_t len, void* buf) {
  // A caller that sets the printer itself needs no default first.
  if (op == PW_SET_PRINTER || op == PW_SET_PRINTER_EX) _defaultPrinterInitialised = true;
  if (!_defaultPrinterInitialised) {
    _defaultPrinterInitialised = true;
    initDefaultPrinter();
  }
  return _w_spooler(op, type, len, buf);
}

// Results of both calls are ignored; the record is zeroed, so a truncated name still ends in NUL.
void ImportRunTimeFn::initDefaultPrinter() {
  PrinterInfo record{};
  std::string name = win::FromWide(rurPrintDevice().DefaultPrinterName(), win::CP_ACP);
  // One byte short of the field, keeping the terminator.
  std::memcpy(record.device, name.data(), std::min(name.size(), sizeof(record.device) - 1));
  CallSpoolerLocked(PW_GET_PRINTER_INFO, 0, 0, &record);
  VNT_LOG_DEBUG("Initialize default printer: %.80s", record.device);
  // The title from GET_PRINTER_INFO is cleared before the record is set back.
  std::memset(record.print_title, 0, sizeof(record.print_title));
  CallSpoolerLocked(PW_SET_PRINTER_EX, 0, 0, &record);
}

bool ImportRunTimeFn::SetValueBool(std::string_view name, uint8_t value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueBool(name, value, onlyIfAbsent);
}
bool ImportRunTimeFn::SetValueShort(std::string_view name, int16_t value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueShort(name, value, onlyIfAbsent);
}
bool ImportRunTimeFn::SetValueByte(std::string_view name, uint8_t value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueByte(name, value, onlyIfAbsent);
}
bool ImportRunTimeFn::SetValueInt(std::string_view name, int32_t value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueInt(name, value, onlyIfAbsent);
}
bool ImportRunTimeFn::SetValueLong(std::string_view name, int32_t value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueLong(name, value, onlyIfAbsent);
}
bool ImportRunTimeFn::SetValueString(std::string_view name, std::string_view value, bool onlyIfAbsent) {
  return RunTimeConfig::Instance().SetValueString(name, value, onlyIfAbsent);
}
int32_t ImportRunTimeFn::GetValueInt(std::string_view name) { return RunTimeConfig::Instance().GetValueInt(name); }
// The ignored argument is passed on unchanged.
char ImportRunTimeFn::_ACGetValueBool(const char* name, int32_t ignored) {
  return RunTimeConfig::ACGetValueBool(name, ignored);
}
int16_t ImportRunTimeFn::_ACGetValueShort(const char* name, int32_t ignored) {
  return RunTimeConfig::ACGetValueShort(name, ignored);
}
const char* ImportRunTimeFn::_ACGetValueString(const char* name, int32_t ignored) {
  return RunTimeConfig::ACGetValueString(name, ignored);
}

char ImportRunTimeFn::w_decimal_point(int32_t) {
  char c = g_decimalPoint.load();
  VNT_LOG_DEBUG("w_decimal_point: %c", c);
  return c;
}

// Always answers 0.
int32_t ImportRunTimeFn::w_check_message(int32_t value) {
  VNT_LOG_DEBUG("w_check_message: %d", value);
  return 0;
}

// Writes exactly sizeof(FontInfoRecord) bytes into `info`, whose buffer must hold them.
void ImportRunTimeFn::w3get_font_info(int32_t kind, uint32_t font, void* info, uint32_t) {
  VNT_LOG_DEBUG("w3get_font_info: %u", static_cast<unsigned>(kind));
  if (!info) return;
  FontInfoRecord record{};
  // Zeroed again on failure, since the device may have written part of the record.
  if (!rurPrintDevice().GetFontInfo(font, record)) record = FontInfoRecord{};
  // Set even for an unknown font, so the record names the font that was asked for.
  record.handle = static_cast<int32_t>(font);
  std::memcpy(info, &record, sizeof(record));
}
