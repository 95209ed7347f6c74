/*
 * Exercises the clipboard service handler by sending encoded requests through ServiceRequest and
 * comparing the NUL-terminated JSON replies. Each test installs a scripted clipboard as the
 * provider and removes it afterwards, so the handler only reaches this fixture's clipboard.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol-clipboard.h"
#include "shell/clipboard.h"
#include "tests/support/service_request.h"

namespace {

const std::string kTrue = Z("{\"response\": true}");
const std::string kFalse = Z("{\"response\": false}");
// What GetText answers whenever no text can be read; each failure case below expects it.
const std::string kNoText = Z("{\"retCode\":false}");

std::optional<std::string> Get() { return ServiceRequest(kClipboardGetText).Send(rurClipboardHandler); }
std::optional<std::string> Set(const std::string& ansi) {
  return ServiceRequest(kClipboardSetText).S(ansi).Send(rurClipboardHandler);
}
std::optional<std::string> Present() { return ServiceRequest(kClipboardIsTextPresent).Send(rurClipboardHandler); }

class ClipboardService : public testing::Test {
 protected:
  void SetUp() override { ui::SetClipboardProvider(&_clipboard); }
  // Clearing the provider keeps the handler from reaching the fixture's clipboard after it is
  // destroyed.
  void TearDown() override { ui::SetClipboardProvider(nullptr); }
  ui::ScriptedClipboard _clipboard;
};

}  // namespace

TEST_F(ClipboardService, TextRoundTripsInTheAnsiCodePage) {
  EXPECT_EQ(Set("Gr\xFC\xDF" "e \"1\""), kTrue);  // 1252
  // The provider receives the text converted from the code page. Get converts it back and escapes
  // its quotes for JSON.
  EXPECT_EQ(_clipboard.GetText(), "Grüße \"1\"");
  EXPECT_EQ(Present(), kTrue);
  EXPECT_EQ(Get(), Z("{\"retCode\":true,\"text\":\"Gr\xFC\xDF" "e \\\"1\\\"\"}"));

  EXPECT_EQ(Set(""), kTrue);
  // Empty text still counts as present.
  EXPECT_EQ(Present(), kTrue);
  EXPECT_EQ(Get(), Z("{\"retCode\":true,\"text\":\"\"}"));

  // Narrow text ends at its NUL.
  _clipboard.PutText(std::string("ab\0cd", 5));
  EXPECT_EQ(Get(), Z("{\"retCode\":true,\"text\":\"ab\"}"));
}

TEST_F(ClipboardService, NoTextNoClipboardAndTooMuchText) {
  _clipboard.PutImage();
  EXPECT_EQ(Present(), kFalse);
  EXPECT_EQ(Get(), kNoText);

  // One byte past kMaxClipboardText is read as no text at all.
  _clipboard.PutText(std::string(ui::kMaxClipboardText + 1, 'x'));
  EXPECT_EQ(Get(), kNoText);

  _clipboard.SetReachable(false);
  EXPECT_EQ(Set("x"), kFalse);
  EXPECT_EQ(Get(), kNoText);
  EXPECT_EQ(Present(), kFalse);

  ui::SetClipboardProvider(nullptr);  // no GUI
  EXPECT_EQ(Set("x"), kFalse);
  EXPECT_EQ(Get(), kNoText);
  EXPECT_EQ(Present(), kFalse);
}

TEST_F(ClipboardService, UnreadableRequests) {
  // A request with no method bytes and one with an unknown method both get no reply. SetText
  // without its string answers false and leaves the clipboard empty.
  EXPECT_EQ(ServiceRequest().Send(rurClipboardHandler), std::nullopt);
  EXPECT_EQ(ServiceRequest(4).Send(rurClipboardHandler), std::nullopt);
  EXPECT_EQ(ServiceRequest(kClipboardSetText).Send(rurClipboardHandler), kFalse);
  EXPECT_EQ(_clipboard.GetText(), std::nullopt);
}
