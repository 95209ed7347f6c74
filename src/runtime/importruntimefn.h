// The run-time bridge to the spooler library and the JPEG helper.
//
// Each worker's print object embeds one. Binding loads "printwell.dll" and
// "imgdec32.dll" (see library-path.h), binds their exports by name, registers
// the host's six call-backs and declares the font and bitmap handle types
// once per process. Every call into w_spooler goes through CallSpooler, which
// holds the process-wide spooler lock: the library's print state is one for
// the whole process and unguarded.
//
// A missing library or export leaves its entry empty; every operation that
// needs it then answers 0 (or none) and calls nothing. Both libraries stay
// loaded until the process ends and the call-backs stay registered.
//
// Lock order: spooler lock, then the configuration store's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "imgdec32/imgdec32.h"
#include "printwell/printwell.h"
#include "runtime/handle-objects.h"

// The JPEG helper's five functions (bound by name, never linked).
using ImgJpegInfoFn = decltype(&jpeginfofrombuffer);
using ImgAllocDibFn = decltype(&allocDIB);
using ImgLoadJpegFn = decltype(&loadjpgfrombuffer);
using ImgToDibFn = decltype(&imagetodib);
using ImgFreeImageFn = decltype(&freeimage);

class ImportRunTimeFn {
 public:
  // Writes the configuration defaults and the decimal point ','; loads
  // nothing (LoadDLLAndFunction does).
  ImportRunTimeFn();
  // Frees no handle and unloads nothing.
  ~ImportRunTimeFn() = default;
  ImportRunTimeFn(const ImportRunTimeFn&) = delete;
  ImportRunTimeFn& operator=(const ImportRunTimeFn&) = delete;

  void LoadDLLAndFunction();

  // The only path to w_spooler; 0 without the library. The first call of
  // this object other than SET_PRINTER(_EX) first selects the default
  // printer.
  int32_t CallSpooler(int32_t op, int32_t type, int32_t len, void* buf);
  // As CallSpooler; when the result is negative, *lastError receives the
  // library's kept error (GET_SPOOL_ERR) read under the same lock hold, so
  // no other worker's call comes in between; otherwise 0.
  int32_t CallSpoolerKeepingError(int32_t op, int32_t type, int32_t len, void* buf, int32_t* lastError);

  bool IsLoaded() const { return _printwell != nullptr; }
  // The library is loaded and its entry bound: spooler calls reach it.
  bool CanSpool() const { return _printwell != nullptr && _w_spooler != nullptr; }
  bool IsJpegDecoderAvailable() const;

  // The process-wide spooler lock (recursive). Also held while the library's
  // job DC is read and used.
  static std::recursive_mutex& SpoolerLock();

  // The runtime configuration store (process-wide; names in UTF-8).
  static bool SetValueBool(std::string_view name, uint8_t value, bool onlyIfAbsent);
  static bool SetValueShort(std::string_view name, int16_t value, bool onlyIfAbsent);
  static bool SetValueByte(std::string_view name, uint8_t value, bool onlyIfAbsent);
  static bool SetValueInt(std::string_view name, int32_t value, bool onlyIfAbsent);
  static bool SetValueLong(std::string_view name, int32_t value, bool onlyIfAbsent);
  static bool SetValueString(std::string_view name, std::string_view value, bool onlyIfAbsent);
  static int32_t GetValueInt(std::string_view name);
  static char _ACGetValueBool(const char* name, int32_t ignored);
  static int16_t _ACGetValueShort(const char* name, int32_t ignored);
  static const char* _ACGetValueString(const char* name, int32_t ignored);

  // The other call-backs of the library.
  static char w_decimal_point(int32_t ignored);
  static int32_t w_check_message(int32_t value);
  // Fills the ten-word font-information record from the font's metrics
  // (zeros for an unknown font).
  static void w3get_font_info(int32_t kind, uint32_t font, void* info, uint32_t dc);

  // Font and bitmap handles of this worker (importruntimefn-handles.cpp).
  int32_t MakeFont(const FontRequest& request);
  uint32_t GetFont(int32_t slot);
  int32_t MakeBitmap(std::string_view path);  // UTF-8 path
  void FreeHandle();
  // The job DC when a GDI job is open (created false), else a new DC of the
  // default printer (created true; the caller deletes it). Call with the
  // spooler lock held.
  uint32_t GetPrinterDC(bool& created);
  static uint32_t CreateDefaultPrinterDC();
  // A packed DIB (global block) from a picture file; 0 with *error set
  // (-1 cannot open / decode, -2 no memory, -3 not a picture of its kind).
  uint32_t LoadImageFile(std::string_view path, int32_t* error);
  uint32_t LoadJpegFile(std::string_view path, int32_t* error);

  // The handle-type destroy call-backs: they release the object's font
  // (deferred while a DC still has it selected) and packed picture.
  static void HFreeFont(int32_t handle);
  static void HFreeBitmap(int32_t handle);
  // The library's H_lock, which the call-backs use (bound by every binding).
  static void SetHandleLock(PwHandleLockFn lock);

 private:
  void initDefaultPrinter();
  int32_t CallSpoolerLocked(int32_t op, int32_t type, int32_t len, void* buf);
  void RegisterCallbacks();
  void DeclareHandleTypes();
  void BindImageDecoder();
  // A packed DIB from the bytes of a picture file (kind by the path's
  // extension, as LoadImageFile), or of a JPEG file; 0 with *error set.
  uint32_t LoadImage(std::string_view path, std::span<const uint8_t> file, int32_t* error);
  uint32_t DecodeJpeg(std::span<const uint8_t> file, int32_t* error);
  // Frees a font handle and forgets every name-map entry that holds it.
  void FreeCachedHandle(int32_t handle);

  std::unordered_map<std::string, int32_t> _names{100};  // font keys and bitmap paths
  std::unordered_map<int32_t, int32_t> _slots{100};      // font slot -> handle
  bool _defaultPrinterInitialised = false;

  int16_t* _f_errno = nullptr;
  int32_t* _f_int_errno = nullptr;
  PwSpoolerFn _w_spooler = nullptr;
  PwRegisterProcedureFn _SPLRegisterProcedure = nullptr;
  void* _printwell = nullptr;
  void* _imgdec32 = nullptr;
  ImgJpegInfoFn _jpeginfofrombuffer = nullptr;
  ImgAllocDibFn _allocDIB = nullptr;
  ImgLoadJpegFn _loadjpgfrombuffer = nullptr;
  ImgToDibFn _imagetodib = nullptr;
  ImgFreeImageFn _freeimage = nullptr;
  PwHandleBuildFn _HBUILDV = nullptr;
  PwHandleDeclareFn _H_declare = nullptr;
  PwHandleUndeclareFn _H_undeclare = nullptr;
  PwHandleGetFn _H_get = nullptr;
  PwHandleLockFn _H_lock = nullptr;
  PwHandleFreeFn _H_FREE = nullptr;
  int32_t* _w_class_bitmap = nullptr;
  int32_t* _w_class_font = nullptr;
  uint32_t* _w_hZelSpoolerDC = nullptr;
};

// Sets the process-wide decimal-point character (low byte of c).
void SetDecimalPoint(int32_t c);
