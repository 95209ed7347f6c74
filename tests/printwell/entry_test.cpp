// The spooler entry as the host sees it: exports bound by name from the
// loaded library, routing, call-back registration, trace file, directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "child_process.h"
#include "loaded_library.h"

using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunHelper;
using testing_support::TempDir;

namespace {

// Loads the library once for the whole suite and binds the spooler entry and call-back
// registration by name. Every test shares that one loaded copy and its state.
class Entry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No scheduler, whatever the environment names: the cases expect none.
    setenv("CUPS_SERVER", "/nonexistent/vnt-entry-test/cups.sock", 1);
    _library = new LoadedLibrary();
    ASSERT_TRUE(_library->loaded()) << dlerror();
    _spooler = _library->Bind<PwSpoolerFn>("w_spooler");
    _register = _library->Bind<PwRegisterProcedureFn>("SPLRegisterProcedure");
  }
  static void TearDownTestSuite() { delete _library; }
  static LoadedLibrary* _library;
  static PwSpoolerFn _spooler;
  static PwRegisterProcedureFn _register;
};
LoadedLibrary* Entry::_library;
PwSpoolerFn Entry::_spooler;
PwRegisterProcedureFn Entry::_register;

// Two distinct call-back functions; the tests only compare their addresses.
char Bool1(const char*, int32_t) { return 1; }
char Bool2(const char*, int32_t) { return 2; }
// Casts to void* to match what the registration entry takes and returns.
void* Fn(char (*f)(const char*, int32_t)) { return reinterpret_cast<void*>(f); }

}  // namespace

// Every name in the first list must resolve and none in the second may. The data words must read 0
// in a fresh load; f_errno is read as 16 bits but its address must be 4-byte aligned.
TEST_F(Entry, ExportsAreExactlyTheInterface) {
  for (const char* name : {"SPLRegisterProcedure", "A_COBOLCharSet", "GetDispatchTable", "HBUILDV", "HNEWALIASV",
                           "H_FREE", "H_declare", "H_get", "H_lock", "H_undeclare", "f_errno", "f_int_errno",
                           "w3transToAnsi", "w_class_bitmap", "w_class_font", "w_hZelSpoolerDC", "w_spooler"}) {
    EXPECT_NE(_library->Bind<void*>(name), nullptr) << name;
  }
  for (const char* name : {"M_alloc", "SpoolTrace", "H_type", "w3ToWide", "W32_lock", "_Z7M_allocmiPKclS0_S0_z"})
    EXPECT_EQ(_library->Bind<void*>(name), nullptr) << name;
  // Data words start at 0; f_errno sits in a 4-byte slot.
  for (const char* name : {"A_COBOLCharSet", "f_int_errno", "w3transToAnsi", "w_class_bitmap", "w_class_font",
                           "w_hZelSpoolerDC"})
    EXPECT_EQ(*_library->Bind<int32_t*>(name), 0) << name;
  auto* errorWord = _library->Bind<int16_t*>("f_errno");
  EXPECT_EQ(*errorWord, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(errorWord) % 4, 0u);
}

// Each row calls w_spooler once and expects its result. Unknown ops and required records passed as
// null give -1, and PW_WRITE_PRINTER fails with a negative length even when a buffer is given.
TEST_F(Entry, RoutingTable) {
  int32_t record[64] = {};
  char text[16] = "x";  // PREFERRED_PRINTER_SET writes the print-file name back here
  struct Case {
    int32_t op, type, len;
    void* buf;
    int32_t result;
  };
  const Case cases[] = {
      // Unknown codes.
      {0, 0, 0, nullptr, -1}, {43, 0, 0, record, -1}, {99, 0, 0, record, -1}, {108, 0, 0, record, -1},
      {-1, 0, 0, nullptr, -1}, {1000, 0, 0, record, -1},
      // Always 1.
      {PW_SUPPORTED, 0, 0, nullptr, 1}, {PW_SET_DATA_COLUMNS, 5, 0, nullptr, 1}, {PW_UPDATE_PRINTERS, 0, 0, nullptr, 1},
      {PW_SET_BKMODE, 1, 0, nullptr, 1}, {PW_SET_BKMODE, 9, 0, nullptr, 1}, {PW_CLOSE_PRINTER, 77, 0, nullptr, 1},
      {PW_ADV_PRINTER, 77, -3, nullptr, 1}, {PW_ADV_PRINTER, 77, INT32_MIN, nullptr, 1},
      {PW_PREFERRED_PRINTER_SET, 0, 0, text, 1}, {PW_PREFERRED_PRINTER_GET, 0, 0, nullptr, 1},
      {PW_PREFERRED_PRINTER_CLR, 0, 0, nullptr, 1}, {PW_FREE_PRINTER, 0, 0, nullptr, 1},
      // Records that are required: NULL is a bad argument.
      {PW_SET_STD_FONT, 0, 0, nullptr, -1}, {PW_GET_PAGE_LAYOUT, 0, 0, nullptr, -1},
      {PW_GET_SETTINGS, 100, 0, nullptr, -1}, {PW_SET_SETTINGS, 100, 0, nullptr, -1},
      {PW_SET_FONT, 0, 0, nullptr, -1}, {PW_PRINT_BITMAP, 0, 0, nullptr, -1}, {PW_GET_PRINTER_INFO, 0, 0, nullptr, -1},
      {PW_SET_PRINTER_EX, 0, 0, nullptr, -1}, {PW_GET_PAGE_COLUMN, 1, 8, nullptr, -1},
      {PW_GRAPH_DRAW, 0, 0, nullptr, -1}, {PW_GET_JOB_STATUS, 0, 0, nullptr, -1}, {PW_SET_JOB, 0, 0, nullptr, -1},
      {PW_GET_MARGINS, 0, 0, nullptr, -1}, {PW_SETUP_EX, 0, 0, nullptr, -1},
      {PW_WRITE_PRINTER, 1, 4, nullptr, -1}, {PW_WRITE_PRINTER, 1, -4, text, -1},
      // Nothing was ever kept.
      {PW_GET_SPOOL_ERR, 0, 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " type " << c.type << " len " << c.len);
    // Rows run in table order against the one loaded library, so any state a row leaves is seen by
    // the rows after it.
    EXPECT_EQ(_spooler(c.op, c.type, c.len, c.buf), c.result);
  }
}

// Registering null with null returns the name of the first unset slot, in a fixed order.
// Registering a name returns the previous function, which is null the first time; an unmatched
// name stores nothing and returns null.
TEST_F(Entry, CallbackRegistrationInTableOrder) {
  const char* names[] = {"ACGetValueBool", "ACGetValueShort", "ACGetValueString",
                         "w3get_font_info", "w_decimal_point", "w_check_message"};
  for (const char* name : names) {
    auto* pending = static_cast<const char*>(_register(nullptr, nullptr));
    ASSERT_NE(pending, nullptr);
    EXPECT_STREQ(pending, name);
    EXPECT_EQ(_register(name, Fn(Bool1)), nullptr);  // first registration
  }
  EXPECT_EQ(_register(nullptr, nullptr), nullptr);  // all six set

  EXPECT_EQ(_register("ACGetValueBool", Fn(Bool2)), Fn(Bool1));  // the previous one
  EXPECT_EQ(_register("acgetvaluebool", Fn(Bool1)), nullptr);   // names are exact
  EXPECT_EQ(_register("ACGetValue", Fn(Bool1)), nullptr);
  EXPECT_EQ(_register("ACGetValueBool", Fn(Bool1)), Fn(Bool2));  // lower case stored nothing
  // The slots hold functions of the wrong types: later cases must not call them.
  for (const char* name : names) _register(name, nullptr);
}

// Opening the printer with types 0 and 1 must leave the current directory where the test put it.
// The old directory is restored afterwards for the other tests.
TEST_F(Entry, OpenPrinterKeepsTheWorkingDirectory) {
  TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  _spooler(PW_OPEN_PRINTER, 0, 0, nullptr);
  _spooler(PW_OPEN_PRINTER, 1, 0, nullptr);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  std::filesystem::current_path(before);
}

// A null buffer answers 1 and a real buffer answers 0; the buffer is filled with 0xAB first.
TEST_F(Entry, DispatchTableCopy) {
  auto getTable = _library->Bind<PwGetDispatchTableFn>("GetDispatchTable");
  ASSERT_NE(getTable, nullptr);
  EXPECT_EQ(getTable(nullptr), 1);
  void* slots[56];
  memset(slots, 0xAB, sizeof slots);
  EXPECT_EQ(getTable(slots), 0);
}

namespace {

// The helper prints three lines: the part of the trace file name, then the text buffer's address
// and the preferred-printer buffer's address as the trace writes pointers. Null buffers appear as
// (nil).
std::string ExpectedTrace(const std::vector<std::string>& out) {
  const std::string& text = out[1];
  const std::string& preferred = out[2];
  return "w_spooler(1, 2, 3, (nil))\n"
         "w_spooler(104, 0, 5, " + text + ")\n"
         "WINPRINT_WRITE_PRINTER <Hello>\n"
         "w_spooler(105, 0, 0, " + preferred + ")\n"
         "SET/GET/CLR <P>\n"
         "w_spooler(107, 0, 0, (nil))\n"
         "SET/GET/CLR <NULL>\n"
         "w_spooler(100, 0, 0, (nil))\n"
         "w_spooler(1, 0, 0, (nil))\n";
}

}  // namespace

// Each row runs the helper's "trace" scenario in a child, because the switch is read once per
// process. The file goes to TEMP when it is set and non-empty, with or without a trailing slash,
// and otherwise to the current directory.
TEST_F(Entry, TraceFileNamePlaceAndLines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // TEMP relative to the case's folder
    std::string folder;                      // where the file must be, relative to it
  };
  const Case cases[] = {
      {"empty switch, no TEMP: the current directory", {{"APRINTWELL_TRACE", ""}}, ""},
      {"TEMP without a slash", {{"APRINTWELL_TRACE", "1"}, {"TEMP", "@/t"}}, "t"},
      {"TEMP with a slash", {{"APRINTWELL_TRACE", "1"}, {"TEMP", "@/t/"}}, "t"},
      {"empty TEMP counts as missing", {{"APRINTWELL_TRACE", "1"}, {"TEMP", ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/t");
    auto env = c.env;
    // A leading @ in TEMP is replaced by the case's directory, so "@/t" becomes the t folder made
    // above.
    if (env.count("TEMP") && !env["TEMP"].empty()) env["TEMP"] = dir.path() + env["TEMP"].substr(1);
    auto result = RunHelper({"trace", _library->path()}, dir.path(), env);
    ASSERT_EQ(result.exitCode, 0);
    auto out = Lines(result.output);
    ASSERT_EQ(out.size(), 3u);
    // The file is named "printwell." plus the helper's first output line plus ".txt".
    std::string file = dir.path() + "/" + (c.folder.empty() ? "" : c.folder + "/") + "printwell." + out[0] + ".txt";
    EXPECT_EQ(ReadFile(file), ExpectedTrace(out));
  }
}

// Without APRINTWELL_TRACE nothing is written into the directory. With the switch, the helper is
// also given a target path, and the file at that path must never appear.
TEST_F(Entry, TraceIsOffWithoutTheSwitchAndNeverFollowsASymlink) {
  TempDir dir;
  auto result = RunHelper({"trace", _library->path()}, dir.path(), {});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  std::string target = dir.path() + "/target";
  result = RunHelper({"trace", _library->path(), target}, dir.path(), {{"APRINTWELL_TRACE", ""}});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(target));
}
