// The platform text and the status text.
#include <gtest/gtest.h>

#include "rur/platform-text.h"
#include "rur/status.h"

namespace {

// "bit" is 3 for 64-bit and 2 otherwise. In the user name, quotes, backslashes and newlines are
// escaped; the other fields are fixed.
TEST(PlatformText, LayoutAndEscapedNames) {
  PlatformFacts facts;
  facts.majorVer = 6;
  facts.minorVer = 1;
  facts.build = 42;
  facts.is64Bit = true;
  facts.userName = "Ann \"Q\" O\\Neil\n";
  facts.machineName = "box";
  EXPECT_EQ(rurPlatformText(facts),
            std::string("{\"version\": \"") + rurVersionText() +
                "\", \"platform\": { \"type\": \"WIN\", \"majorVer\": 6, \"minorVer\": 1, \"bit\": 3, "
                "\"build\":42, \"CSDVersion\": \"\", \"SPMajor\":0, \"SPMinor\":0, \"SuiteMask\":0, "
                "\"PrdType\":1, \"username\": \"Ann \\\"Q\\\" O\\\\Neil\\n\", \"machinename\": \"box\"}}");
  facts.is64Bit = false;
  EXPECT_NE(rurPlatformText(facts).find("\"bit\": 2,"), std::string::npos);
}

// The machine name must be the short host name without a domain, and the version text may contain
// only digits and dots.
TEST(PlatformText, FactsOfThisMachine) {
  PlatformFacts facts = rurPlatformFacts();
  EXPECT_GT(facts.majorVer, 0);
  EXPECT_FALSE(facts.machineName.empty());
  EXPECT_EQ(facts.machineName.find('.'), std::string::npos);
  EXPECT_EQ(std::string(rurVersionText()).find_first_not_of("0123456789."), std::string::npos);
}

// Published text reaches the sink only while one is set, yet rurStatusText returns the latest text
// either way.
TEST(StatusText, Forms) {
  EXPECT_EQ(rurFormatStatus(true, "127.0.0.1", 8081, 1), "[ws] 127.0.0.1:8081 (1)");
  EXPECT_EQ(rurFormatStatus(false, "127.0.0.1", 8081, 1), "[ws] ");
  std::vector<std::string> seen;
  rurSetStatusSink([&](const std::string& text) { seen.push_back(text); });
  rurPublishStatus("[ws] x");
  rurSetStatusSink(nullptr);
  rurPublishStatus("[ws] y");
  EXPECT_EQ(seen, std::vector<std::string>{"[ws] x"});
  EXPECT_EQ(rurStatusText(), "[ws] y");
}

}  // namespace
