/*
 * Tests the single runtime configuration store, which keeps one table per value type, is written
 * through member setters and is read both through members (Find*, GetValueInt) and through the
 * static ACGetValue* call-back getters. The fixture resets that shared instance before and after
 * each test, removes WIN_SPOOLER_PORT, fixes the library code page and captures log messages. The
 * tests cover the defaults, how names are normalised, the "null" removal rule, logging, code page
 * conversion and how long returned text lasts across threads.
 */
#include "runtime/runtimeconfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/log.h"

namespace {

class Store : public ::testing::Test {
 protected:
  // Defaults come first so nothing an earlier test wrote survives; WIN_SPOOLER_PORT is then
  // removed so every test starts with it absent.
  void SetUp() override {
    store().WriteDefaults();
    store().SetValueString("WIN_SPOOLER_PORT", "null", false);
    store().SetLibraryCodePage(win::CP_ACP);
    _level = util::GetLogLevel();
    util::SetLogLevel(util::kLogDebug);
    _previousSink = util::SetLogSink([this](const util::LogRecord& r) {
      std::lock_guard<std::mutex> guard(_logLock);
      _log.emplace_back(r.message);
    });
  }
  // The store is process-wide, so the code page and defaults are reset again here and later tests
  // or suites start from the same state.
  void TearDown() override {
    util::SetLogSink(_previousSink);
    util::SetLogLevel(_level);
    store().SetLibraryCodePage(win::CP_ACP);
    store().WriteDefaults();
  }
  // The static getters read this same instance, so whatever a test sets through store() is what
  // they return.
  static RunTimeConfig& store() { return RunTimeConfig::Instance(); }
  // Turning null into "<NULL>" lets an absent string (null) and an empty one ("") compare
  // differently.
  static std::string Str(const char* name) {
    const char* value = RunTimeConfig::ACGetValueString(name, 0);
    return value ? value : "<NULL>";
  }
  std::mutex _logLock;  // the getters log on every thread that calls them
  std::vector<std::string> _log;
  util::LogSink _previousSink;
  int _level = 0;
};

}  // namespace

TEST_F(Store, DefaultsAreTheTwelveValues) {
  EXPECT_EQ(RunTimeConfig::ACGetValueShort("FONT_SIZE_ADJUST", 0), 0);
  EXPECT_EQ(RunTimeConfig::ACGetValueShort("MIN_REC_SIZE", 0), 1);
  EXPECT_EQ(store().FindShort("FONT_WIDE_SIZE_ADJUST"), 0);
  EXPECT_EQ(Str("COBLPFORM"), "");
  EXPECT_EQ(Str("WINDOW_TITLE"), "");  // empty, not NULL
  for (const char* on : {"ECN_2305", "ECN_QA043", "FONT_AUTO_ADJUST"})
    EXPECT_EQ(RunTimeConfig::ACGetValueBool(on, 0), 1) << on;
  for (const char* off : {"ECN_2160", "OLD_ARIAL_DIMENSIONS", "V43_PRINTER_CELLS", "WINPRINT_NAMES_ONLY"}) {
    EXPECT_EQ(RunTimeConfig::ACGetValueBool(off, 0), 0) << off;
    // These switches are present entries holding 0, not absent names, so FindBool returns a value
    // for each.
    EXPECT_TRUE(store().FindBool(off).has_value()) << off;
  }
  EXPECT_EQ(Str("WIN_SPOOLER_PORT"), "<NULL>");
  EXPECT_EQ(store().GetValueInt("DLL_CONVENTION"), 0);
}

TEST_F(Store, EdgeCasesTable) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  RunTimeConfig& s = store();
  const std::vector<Case> cases = {
      {"trailing blank and tab are dropped, then upper case",
       [&] {
         // Setters drop trailing blanks and tabs and upper-case the rest, so "ecn_2160 \t" is
         // stored as ECN_2160.
         s.SetValueBool("ecn_2160 \t", 1, false);
         EXPECT_EQ(s.FindBool("ECN_2160"), 1);
       }},
      {"a leading blank makes another name",
       [&] {
         // Leading blanks are kept, so this makes a separate entry " ECN_2160" and leaves ECN_2160
         // at 0.
         s.SetValueBool(" ecn_2160", 1, false);
         EXPECT_EQ(s.FindBool("ECN_2160"), 0);
         EXPECT_EQ(RunTimeConfig::ACGetValueBool(" ECN_2160", 0), 1);
       }},
      {"the call-back getters look names up exactly",
       [&] {
         // The call-back getters neither upper-case nor trim the name; only the exact stored
         // spelling returns 1.
         EXPECT_EQ(RunTimeConfig::ACGetValueBool("ecn_2305", 0), 0);
         EXPECT_EQ(RunTimeConfig::ACGetValueBool("ECN_2305 ", 0), 0);
         EXPECT_EQ(RunTimeConfig::ACGetValueBool("ECN_2305", 0), 1);
       }},
      {"onlyIfAbsent keeps a default; a plain set replaces it",
       [&] {
         // onlyIfAbsent leaves the existing 1 in place; the plain set normalises "min_rec_size"
         // and overwrites it with 5.
         s.SetValueShort("MIN_REC_SIZE", 5, true);
         EXPECT_EQ(RunTimeConfig::ACGetValueShort("MIN_REC_SIZE", 0), 1);
         s.SetValueShort("min_rec_size", 5, false);
         EXPECT_EQ(RunTimeConfig::ACGetValueShort("MIN_REC_SIZE", 0), 5);
       }},
      {"onlyIfAbsent adds an absent string and then keeps it",
       [&] {
         s.SetValueString("WIN_SPOOLER_PORT", "/tmp/first.prn", true);
         s.SetValueString("WIN_SPOOLER_PORT", "/tmp/second.prn", true);
         EXPECT_EQ(Str("WIN_SPOOLER_PORT"), "/tmp/first.prn");
       }},
      {"\"null\" removes a string until the defaults are written again",
       [&] {
         s.SetValueString("WINDOW_TITLE", "null", false);
         EXPECT_EQ(Str("WINDOW_TITLE"), "<NULL>");
         s.WriteDefaults();
         EXPECT_EQ(Str("WINDOW_TITLE"), "");
       }},
      {"\"null\" with onlyIfAbsent changes nothing, present or absent",
       [&] {
         s.SetValueString("COBLPFORM", "1:10", false);
         s.SetValueString("COBLPFORM", "null", true);
         s.SetValueString("WIN_SPOOLER_PORT", "null", true);
         EXPECT_EQ(Str("COBLPFORM"), "1:10");
         EXPECT_EQ(Str("WIN_SPOOLER_PORT"), "<NULL>");
       }},
      {"\"NULL\" and \"Null\" are ordinary values",
       [&] {
         s.SetValueString("WINDOW_TITLE", "NULL", false);
         EXPECT_EQ(Str("WINDOW_TITLE"), "NULL");
         s.SetValueString("WINDOW_TITLE", "Null", false);
         EXPECT_EQ(Str("WINDOW_TITLE"), "Null");
       }},
      {"a 32-bit long is stored sign-extended",
       [&] {
         // Reading back -2 rather than 4294967294 shows the 32-bit argument is sign-extended; the
         // name is normalised to NEW_64.
         s.SetValueLong("new_64", -2, false);
         EXPECT_EQ(s.FindLong("NEW_64"), int64_t{-2});
       }},
      {"tables are independent",
       [&] {
         // A byte stored under ECN_2160 leaves the bool of the same name at its default 0.
         s.SetValueByte("ECN_2160", 9, false);
         EXPECT_EQ(s.FindByte("ECN_2160"), 9);
         EXPECT_EQ(s.FindBool("ECN_2160"), 0);
       }},
      {"GetValueInt normalises; a leading blank finds nothing",
       [&] {
         s.SetValueInt("DLL_CONVENTION", 3, false);
         // GetValueInt trims and upper-cases like the setters, so "dll_convention " finds 3, but a
         // leading blank matches no entry and gives 0.
         EXPECT_EQ(s.GetValueInt("dll_convention "), 3);
         EXPECT_EQ(s.GetValueInt(" dll_convention"), 0);
       }},
      {"a getter never adds an entry",
       [&] {
         // A missing name returns the caller's default, 0 here, and FindShort confirms that
         // nothing was inserted.
         EXPECT_EQ(RunTimeConfig::ACGetValueShort("NEVER_SET", 0), 0);
         EXPECT_FALSE(s.FindShort("NEVER_SET").has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset runs inside the loop so one case's writes never reach the next one.
    s.WriteDefaults();
    s.SetValueString("WIN_SPOOLER_PORT", "null", false);
    c.run();
  }
}

// Each getter logs "Name: 'KEY', value", with numbers as digits and an absent string as NULL. The
// setter adds no record, because exactly four messages are expected.
TEST_F(Store, GettersLogEachLookup) {
  RunTimeConfig::ACGetValueBool("ECN_2305", 0);
  RunTimeConfig::ACGetValueShort("MIN_REC_SIZE", 0);
  store().SetValueString("WINDOW_TITLE", "Report", false);
  RunTimeConfig::ACGetValueString("WINDOW_TITLE", 0);
  RunTimeConfig::ACGetValueString("WIN_SPOOLER_PORT", 0);
  EXPECT_EQ(_log, (std::vector<std::string>{"ACGetValueBool: 'ECN_2305', 1", "ACGetValueShort: 'MIN_REC_SIZE', 1",
                                            "ACGetValueString: 'WINDOW_TITLE', Report",
                                            "ACGetValueString: 'WIN_SPOOLER_PORT', NULL"}));
}

TEST_F(Store, StringsArriveInTheLibrarysCodePage) {
  // The stored text is converted when it is read, so changing the page afterwards changes what the
  // same entry returns.
  store().SetValueString("WINDOW_TITLE", "Caf\xC3\xA9 \xE2\x82\xAC", false);  // "Café €" in UTF-8
  EXPECT_EQ(Str("WINDOW_TITLE"), "Caf\xE9 \x80");  // Windows-1252, the default
  store().SetLibraryCodePage(850);
  EXPECT_EQ(Str("WINDOW_TITLE"), "Caf\x82 ?");  // the OEM page has no euro sign
  // Names come in the library's code page too.
  store().SetValueBool("\xC3\x89T\xC3\x89", 1, false);  // "ÉTÉ"
  // The name was set in UTF-8 but is looked up with bytes in page 850, the page now in force, and
  // the entry is still found.
  EXPECT_EQ(RunTimeConfig::ACGetValueBool("\x90T\x90", 0), 1);
}

TEST_F(Store, ResultTextStaysValidWhileOtherThreadsLookUp) {
  store().SetValueString("WINDOW_TITLE", "Quarterly report", false);
  store().SetValueString("COBLPFORM", std::string(4000, '7'), false);
  const char* mine = RunTimeConfig::ACGetValueString("WINDOW_TITLE", 0);
  ASSERT_NE(mine, nullptr);
  std::vector<std::thread> others;
  for (int t = 0; t < 4; ++t)
    others.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        RunTimeConfig::ACGetValueString("COBLPFORM", 0);
        RunTimeConfig::ACGetValueString("WINDOW_TITLE", 0);
        RunTimeConfig::Instance().SetValueString("WINDOW_TITLE", i % 2 ? "odd" : "even", false);
      }
    });
  for (auto& thread : others) thread.join();
  // The stored title now holds whatever the threads wrote last, so getting "Quarterly report"
  // shows that other threads' lookups and sets did not change the earlier result.
  EXPECT_STREQ(mine, "Quarterly report");
}
