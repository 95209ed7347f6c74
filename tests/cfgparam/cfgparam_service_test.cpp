/*
 * Tests the configuration-parameter handler through HandlerRequest, checking both its replies and
 * the values left in the process-wide RunTimeConfig store. The single-value methods store one kind
 * each under a trimmed, upper-cased name, INIT adds entries from a numbered document, and
 * SET|ALIAS updates a worker's browser and the application's status text. Because the store
 * outlives each test, tests use their own names or set a value first so that a change shows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../support/service_request.h"
#include "protocol/protocol-cfgparam.h"
#include "runtime/runtimeconfig.h"
#include "ui/application.h"
#include "worker.h"

namespace {

using CfgRequest = HandlerRequest<rurCfgParamHandler>;

// Send's raw reply carries this text followed by one NUL byte.
constexpr const char* kTrue = "{\"response\": true}";
// Stands for a request the handler leaves unanswered.
constexpr const char* kNone = "<no reply>";

CfgRequest Cfg(uint16_t method) { return CfgRequest(method); }
RunTimeConfig& Store() { return RunTimeConfig::Instance(); }

TEST(CfgParamService, SingleValuesReplaceAndAnswerTrue) {
  // Set first so the rows below show that a request replaces an existing value.
  Store().SetValueShort("CFG_S", 5, false);
  Store().SetValueBool("CFG_B", 0, false);
  struct Row {
    CfgRequest request;
    std::function<bool()> stored;
  };
  // A LONG from a 16-bit 0xFFFF reads back as -1 and a SHORT from 0x8000 as -32768; the name
  // "cfg_s \t" is trimmed and upper-cased to CFG_S; byte E9 of the string is stored as UTF-8 C3
  // A9; BOOL 2 reads as 1; BYTE 0xFE reads as 254.
  Row rows[] = {
      {Cfg(kCfgLong).S("cfg_x").U16(0xFFFF), [] { return Store().FindLong("CFG_X") == int64_t(-1); }},
      {Cfg(kCfgShort).S("cfg_s \t").U16(0x8000), [] { return Store().FindShort("CFG_S") == int16_t(-32768); }},
      {Cfg(kCfgInt).S("cfg_i").U32(0xFFFFFFFE), [] { return Store().FindInt("CFG_I") == -2; }},
      {Cfg(kCfgString).S("cfg_t").S("Caf\xE9"), [] { return Store().FindString("CFG_T") == "Caf\xC3\xA9"; }},
      {Cfg(kCfgBool).S("cfg_b").U8(2), [] { return Store().FindBool("CFG_B") == 1; }},
      {Cfg(kCfgByte).S("cfg_y").U8(0xFE), [] { return Store().FindByte("CFG_Y") == 254; }},
  };
  for (Row& row : rows) {
    std::optional<std::string> reply = row.request.Send();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string(kTrue) + '\0');
    EXPECT_TRUE(row.stored());
  }
  // "null" removes a string.
  EXPECT_EQ(Cfg(kCfgString).S("CFG_T").S("null").Text(), kTrue);
  EXPECT_FALSE(Store().FindString("CFG_T"));
}

TEST(CfgParamService, MissingParameters) {
  struct Row {
    const char* what;
    CfgRequest request;
    const char* reply;
  };
  // LONG, INT and BYTE with a missing or short value still answer true, yet the loop below shows
  // they store nothing.
  Row rows[] = {
      {"LONG without value", Cfg(kCfgLong).S("cfg_m1"), kTrue},
      {"INT with a short value", Cfg(kCfgInt).S("cfg_m3").U16(1), kTrue},
      {"BYTE without value", Cfg(kCfgByte).S("cfg_m6"), kTrue},
      {"SHORT without value", Cfg(kCfgShort).S("cfg_m2"), kNone},
      {"STRING without value", Cfg(kCfgString).S("cfg_m4"), kNone},
      {"BOOL without value", Cfg(kCfgBool).S("cfg_m5"), kNone},
      {"INIT without document", Cfg(kCfgInit), kNone},
      {"SET|ALIAS without browser", Cfg(kCfgSetAlias).LS("a"), kNone},
      {"unknown method 7", Cfg(7).S("cfg_m7").U16(1), kNone},
      {"no method", CfgRequest(), kNone},
  };
  for (Row& row : rows) EXPECT_EQ(row.request.Text(), row.reply) << row.what;
  // Every one of the six tables is checked, so a value stored under the wrong kind also fails.
  for (const char* name : {"CFG_M1", "CFG_M3", "CFG_M6", "CFG_M2", "CFG_M4", "CFG_M5", "CFG_M7"}) {
    EXPECT_FALSE(Store().FindLong(name) || Store().FindInt(name) || Store().FindByte(name) || Store().FindShort(name) ||
                 Store().FindString(name) || Store().FindBool(name))
        << name;
  }
}

TEST(CfgParamService, InitAddsOnlyAbsentNamesAndStopsAtTheFirstGap) {
  // Writes the defaults, so ECN_2160 already exists and the document cannot change it.
  Store().WriteDefaults();
  Store().SetValueShort("INIT_PRESENT", 7, false);
  // The reader takes the comment line, upper-case TRUE and the adjacent strings "a" "b"; 513
  // stored as a byte reads back as 1; entry "12" is skipped but reading goes on; "14" is absent,
  // so "15" is never read.
  const char* document = R"({
    // defaults and present values stay
    "0": {"name": "ecn_2160", "type": "BOOLEAN", "value": TRUE},
    "1": {"name": "init_present", "type": "short", "value": 9},
    "2": {"name": "init_bool", "type": "Boolean", "value": true},
    "3": {"name": "init_long", "type": "long", "value": -5},
    "4": {"name": "init_string", "type": "string", "value": "a" "b"},
    "5": {"name": "init_byte", "type": "byte", "value": 513},
    "6": {"name": "init_tiny", "type": "tinyint", "value": 3},
    "7": {"name": "init_short", "type": "short", "value": -2},
    "8": {"name": "init_null", "type": "string", "value": "null"},
    "9": {"name": "init_wrongkind", "type": "short", "value": "12"},
    "10": {"name": "init_toobig", "type": "short", "value": 40000},
    "11": {"name": "init_unknown", "type": "float", "value": 1},
    "12": "not an object",
    "13": {"name": "init_last", "type": "long", "value": 1},
    "15": {"name": "init_aftergap", "type": "long", "value": 1}
  )";
  // INIT answers true even though several entries are refused.
  EXPECT_EQ(Cfg(kCfgInit).LS(document).Text(), kTrue);
  EXPECT_EQ(Store().FindBool("ECN_2160"), 0);
  EXPECT_EQ(Store().FindShort("INIT_PRESENT"), 7);
  EXPECT_EQ(Store().FindBool("INIT_BOOL"), 1);
  EXPECT_EQ(Store().FindLong("INIT_LONG"), -5);
  EXPECT_EQ(Store().FindString("INIT_STRING"), "ab");
  EXPECT_EQ(Store().FindByte("INIT_BYTE"), 1);
  EXPECT_FALSE(Store().FindInt("INIT_BYTE"));
  EXPECT_EQ(Store().FindInt("INIT_TINY"), 3);  // tinyint goes to the int table
  EXPECT_FALSE(Store().FindByte("INIT_TINY"));
  EXPECT_EQ(Store().FindShort("INIT_SHORT"), -2);
  EXPECT_FALSE(Store().FindString("INIT_NULL"));
  EXPECT_FALSE(Store().FindShort("INIT_WRONGKIND"));
  EXPECT_FALSE(Store().FindShort("INIT_TOOBIG"));
  EXPECT_EQ(Store().FindLong("INIT_LAST"), 1);
  EXPECT_FALSE(Store().FindLong("INIT_AFTERGAP"));

  // A later INIT cannot change a value; the single-value method can.
  EXPECT_EQ(Cfg(kCfgInit).LS(R"({"0": {"name": "DLL_CONVENTION", "type": "tinyint", "value": 1}})").Text(), kTrue);
  // The second INIT finds the name present and leaves the value 1.
  EXPECT_EQ(Cfg(kCfgInit).LS(R"({"0": {"name": "DLL_CONVENTION", "type": "tinyint", "value": 2}})").Text(), kTrue);
  EXPECT_EQ(Store().FindInt("DLL_CONVENTION"), 1);
  EXPECT_EQ(Cfg(kCfgInt).S("DLL_CONVENTION").U32(2).Text(), kTrue);
  EXPECT_EQ(Store().FindInt("DLL_CONVENTION"), 2);

  // Not JSON, or no member "0": nothing set, still true.
  EXPECT_EQ(Cfg(kCfgInit).LS("<xml/>").Text(), kTrue);
  EXPECT_EQ(Cfg(kCfgInit).LS(R"({"1": {"name": "init_no_zero", "type": "long", "value": 1}})").Text(), kTrue);
  EXPECT_FALSE(Store().FindLong("INIT_NO_ZERO"));
}

// A GUI side whose calls run at once on the test's thread.
class StatusHost : public ui::Application::Host {
 public:
  bool IsGuiThread() const override { return true; }
  // Runs each posted call at once, so the tooltip is already set when Text returns.
  bool Post(std::function<void()> call) override {
    call();
    return true;
  }
  void ShowStatus(const std::string& tooltip, const std::string&) override { tooltip_ = tooltip; }
  void LeaveMainLoop() override {}
  std::string tooltip_;
};

TEST(CfgParamService, SetAliasShowsTheStatusAndKeepsTheBrowser) {
  ui::Application app;
  StatusHost host;
  app.AttachHost(&host);
  auto worker = std::make_shared<Worker>(nullptr, 3, 0);

  // The alias goes as a long string, then the browser name as a short one.
  EXPECT_EQ(Cfg(kCfgSetAlias).LS("ALIAS1").S("Firefox").Text(worker.get()), kTrue);
  EXPECT_EQ(host.tooltip_, "Ventaro Desktop Status: attached to browser Firefox with alias ALIAS1");
  EXPECT_EQ(worker->Browser(), "Firefox");

  // An empty alias shows the waiting status instead of an attached one.
  EXPECT_EQ(Cfg(kCfgSetAlias).LS("").S("Chrome").Text(worker.get()), kTrue);
  EXPECT_EQ(host.tooltip_, "Ventaro Desktop Status: Waiting for alias");

  // Without the browser name the old one is gone all the same.
  EXPECT_EQ(Cfg(kCfgSetAlias).LS("x").Text(worker.get()), kNone);
  EXPECT_EQ(worker->Browser(), "");
  // Detaches the host before it leaves scope, so the application no longer refers to it.
  app.AttachHost(nullptr);
}

}  // namespace
