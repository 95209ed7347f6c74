// The per-worker print object: the current print job, the last printing
// error, the worker's printer list and its run-time bridge to the spooler
// library (constructing it binds the library).
//
// The printer list is the host's own, read from the platform's spooler and
// independent of the library's list: the default printer first as number 1,
// the others after it in enumeration order from 2, each with a device name of
// at most 79 characters that is unique within the list and the same as the
// library's list gives the printer. It is built once per worker. Used on its
// worker's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "print/picture-folder.h"
#include "runtime/importruntimefn.h"
#include "printwell/printerinfo.h"

namespace win {
struct PrinterKeyValue;
}

struct PrinterEntry {
  char name[1024];  // the full printer name (ANSI code page)
  PrinterInfo info;
  uint8_t capabilitiesRead;
};

class CobolPrint {
 public:
  CobolPrint();
  ~CobolPrint();
  CobolPrint(const CobolPrint&) = delete;
  CobolPrint& operator=(const CobolPrint&) = delete;

  ImportRunTimeFn& GetRunTime() { return _runTime; }

  // The print service's spooler call: keeps the job number of a successful
  // OPEN_PRINTER, clears it and frees the worker's font and bitmap handles
  // after a successful CLOSE_PRINTER, and keeps the library's error of a
  // failed call (0 otherwise).
  int32_t Spool(int32_t op, int32_t type, int32_t len, void* buf);
  uint32_t GetCurrentJob() const { return _currentJob; }
  int32_t GetLastPrintError() const { return _lastError; }

  int32_t MakeFont(const FontRequest& request) { return _runTime.MakeFont(request); }
  int32_t MakeBitmap(std::string_view path) { return _runTime.MakeBitmap(path); }
  // Where the print service puts the pictures it prints.
  PictureFolder& GetPictureFolder() { return _pictures; }

  // Builds the printer list: 1 when built (it may be empty), or the negative
  // status of a failed enumeration (-8, -4), which leaves no list, so that a
  // later request builds it again.
  int32_t build_printer_list_32(bool readCapabilities);
  // NULL until the first build.
  const std::vector<std::unique_ptr<PrinterEntry>>* GetPrinterList() const { return _printers.get(); }
  const char* GetDefaultPrinterName() const { return _defaultPrinterName; }

  // 0, -8 (the enumeration failed) or -4 (no memory).
  int32_t ALoadPrinterInfo(int level);

  // Gives every listed entry its device name, by the rule the spooler
  // library's list follows too (platform/spooler/devicenames.h).
  void MakeUniqueShortNames();
  // The listed entry whose device name equals the text, ignoring case.
  PrinterEntry* FindPrinterByShortName(std::string_view device);

  // The port of a printer, from the printer keys (portName, else the
  // server and share names); true when one was found.
  static bool GetPrinterPort(const char* server, const char* printer, char* port, size_t capacity);
  static bool GetPortFromDsSpooler(const std::vector<win::PrinterKeyValue>& values, char* port, size_t capacity,
                                   int32_t* error);

 private:
  struct FreeDeleter {
    void operator()(void* block) const;
  };
  using Enumeration = std::unique_ptr<uint8_t[], FreeDeleter>;

  // The driver and current settings of an entry.
  void ReadPrinterSettings(PrinterEntry& entry, bool readCapabilities);

  std::unique_ptr<std::vector<std::unique_ptr<PrinterEntry>>> _printers;
  uint32_t _currentJob = 0;
  int32_t _lastError = 0;
  char _defaultPrinterName[1024] = {};
  ImportRunTimeFn _runTime;
  Enumeration _info4;
  uint32_t _info4Count = 0;
  Enumeration _info5;
  uint32_t _info5Count = 0;
  PictureFolder _pictures;
};

// A zero-filled block of `size` bytes (malloc family; free it with free),
// NULL when out of memory. The tag names its use in the debug log.
void* TaggedZeroAlloc(size_t size, const char* tag);

// Case-insensitive comparisons of 8-bit texts, answering like strcmp.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
