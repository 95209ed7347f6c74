#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/service_request.h"
#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#include "protocol/protocol-info.h"
#include "runtime/runtimeconfig.h"
#include "worker.h"

namespace {

using InfoRequest = HandlerRequest<rurInfoHandler>;

InfoRequest Info(uint16_t method) { return InfoRequest(method); }

// MISURE_FONT on the screen: slot, device false, face, points, bold, italic,
// underline, strikeout, fixed, escapement, charset, family.
InfoRequest Measure(const std::string& face, uint32_t points, bool fixed = false, bool bold = false) {
  return Info(kInfoMeasureFont).U32(1).U8(0).S(face).U32(points).U8(bold).U8(0).U8(0).U8(0).U8(fixed).U32(0).U16(1).U16(0);
}

// FONT_GET_TEXTSIZE: slot, face, points, flags, charset, family, baseX, baseY, text.
InfoRequest TextSize(const std::string& face, uint32_t points, int16_t baseX, int16_t baseY, const std::string& text) {
  return Info(kInfoTextSize).U32(1).S(face).U32(points).U8(0).U8(0).U8(0).U8(0).U8(0).U16(1).U16(0)
      .U16(static_cast<uint16_t>(baseX)).U16(static_cast<uint16_t>(baseY)).S(text);
}

nlohmann::json Data(const InfoRequest& request) {
  std::string text = request.Text();
  nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
  EXPECT_TRUE(reply.is_object()) << text;
  if (!reply.is_object()) return {};
  EXPECT_EQ(reply["response"], true);
  return reply["data"];
}

class InfoService : public ::testing::Test {
 protected:
  void SetUp() override {
    RunTimeConfig::Instance().WriteDefaults();
    win::SetScreenDpi(96);
  }
  void TearDown() override { RunTimeConfig::Instance().WriteDefaults(); }
};

TEST_F(InfoService, IndexTables) {
  EXPECT_EQ(rurCharsetFromIndex(0), win::DEFAULT_CHARSET);
  EXPECT_EQ(rurCharsetFromIndex(4), win::SHIFTJIS_CHARSET);
  EXPECT_EQ(rurCharsetFromIndex(18), 186);
  EXPECT_EQ(rurCharsetFromIndex(19), win::ANSI_CHARSET);
  EXPECT_EQ(rurCharsetFromIndex(-1), win::ANSI_CHARSET);
  EXPECT_EQ(rurCharsetIndex(204), 16);
  EXPECT_EQ(rurCharsetIndex(3), 0);
  EXPECT_EQ(rurFamilyFromIndex(1), win::FF_MODERN);
  EXPECT_EQ(rurFamilyFromIndex(6), win::FF_DONTCARE);
  EXPECT_EQ(rurFamilyIndex(win::FF_SWISS | 0x07), 3);
  EXPECT_EQ(rurFamilyIndex(0x60), 0);
}

TEST_F(InfoService, LogicalFontOfAScreenMeasurement) {
  InfoFontParams p;
  p.face = std::string(40, 'F');
  p.points = 12;
  p.bold = p.underline = p.fixed = true;
  p.charset = 16;
  p.family = 2;
  win::LOGFONTW lf = rurInfoLogFont(p, 96, 450);
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfEscapement, 450);
  EXPECT_EQ(lf.lfOrientation, 450);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfCharSet, 204);
  EXPECT_EQ(lf.lfPitchAndFamily, win::FF_ROMAN | win::FIXED_PITCH);
  EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(31, u'F'));
}

TEST_F(InfoService, TextSizeArithmetic) {
  TextSizeCells c = rurTextSizeCells(150, 16, 7, 0, 0);
  EXPECT_EQ(c.sizeX, 2143);
  EXPECT_EQ(c.sizeY, 100);
  EXPECT_EQ(c.cellX, 0);
  EXPECT_EQ(c.cellY, 0);
  c = rurTextSizeCells(150, 16, 7, 10, 8);
  EXPECT_EQ(c.cellX, 1500);
  EXPECT_EQ(c.cellY, 200);
  // One base 0, or a cell width of 0: that size is 0, nothing divides by 0.
  c = rurTextSizeCells(150, 16, 0, 10, 0);
  EXPECT_EQ(c.sizeX, 0);
  EXPECT_EQ(c.cellX, 1500);
  EXPECT_EQ(c.cellY, 0);
  // Computed in 64 bits: the size held at the largest 32-bit value, the
  // cells kept as 16 bits.
  c = rurTextSizeCells(2000000000, 16, 1, 1, 1);
  EXPECT_EQ(c.sizeX, 2147483647);
  EXPECT_EQ(c.cellX, static_cast<uint16_t>(200000000000));
}

// Screen figures at 96 dpi, pinned: a change in the GDI layer or the cell
// rules shows here (and would move printed columns). Asked by their own
// names the faces keep their own average widths (Liberation Sans: 8 at
// 10 pt, so the default FONT_AUTO_ADJUST makes the cell 9).
TEST_F(InfoService, MeasuresScreenCellsOfThePinnedFaces) {
  struct Row {
    const char* face;
    uint32_t points;
    bool fixed;
    const char* expected;
  };
  const Row rows[] = {
      {"Liberation Mono", 10, true, R"({"charset":1,"family":1,"fixed":true,"fullHeight":15,"height":15,"maxWidth":8,"widewidth":8,"width":8})"},
      {"Liberation Mono", 12, true, R"({"charset":1,"family":1,"fixed":true,"fullHeight":18,"height":18,"maxWidth":10,"widewidth":10,"width":10})"},
      {"Liberation Sans", 10, false, R"({"charset":1,"family":3,"fixed":false,"fullHeight":15,"height":15,"maxWidth":17,"widewidth":12,"width":9})"},
      {"Liberation Sans", 12, false, R"({"charset":1,"family":3,"fixed":false,"fullHeight":18,"height":17,"maxWidth":21,"widewidth":15,"width":10})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Data(Measure(row.face, row.points, row.fixed)).dump(), row.expected) << row.face << " " << row.points;
  }
}

TEST_F(InfoService, SizeAdjustWidensProportionalCellsOnly) {
  nlohmann::json sans = Data(Measure("Liberation Sans", 12));
  nlohmann::json mono = Data(Measure("Liberation Mono", 12, true));
  RunTimeConfig::Instance().SetValueShort("FONT_SIZE_ADJUST", 2, false);
  nlohmann::json sansAdjusted = Data(Measure("Liberation Sans", 12));
  EXPECT_EQ(sansAdjusted["width"], std::min<int>(sans["width"].get<int>() + 2, sans["maxWidth"].get<int>()));
  EXPECT_EQ(Data(Measure("Liberation Mono", 12, true)), mono);
  // "fixed" is the request's flag, not the font's pitch.
  EXPECT_EQ(Data(Measure("Liberation Mono", 12, false))["fixed"], false);
}

TEST_F(InfoService, NoPrinterAtAllGivesNoReply) {
  // A scheduler that is not there: no default printer, no DC to measure.
  setenv("CUPS_SERVER", "/nonexistent/vnt-cups.sock", 1);
  auto worker = std::make_shared<Worker>(nullptr, 1, 0);
  EXPECT_EQ(Info(kInfoMeasureFont).U32(1).U8(1).S("Arial").U32(10).U8(0).U8(0).U8(0).U8(0).U8(0).U32(0).U16(1).U16(0)
                .Text(worker.get()),
            "<no reply>");
  unsetenv("CUPS_SERVER");
}

TEST_F(InfoService, TextSizeOfAText) {
  nlohmann::json cell = Data(Measure("Liberation Mono", 10, true));
  nlohmann::json data = Data(TextSize("Liberation Mono", 10, 0, 0, "ABCDEFGHIJ"));
  int width = cell["width"];
  EXPECT_EQ(data["base_x"], 10 * width);
  EXPECT_EQ(data["size_x"], 1000);
  EXPECT_EQ(data["size_y"], 100);
  EXPECT_EQ(data["cell_x"], 0);
  EXPECT_EQ(data["cell_y"], 0);
  data = Data(TextSize("Liberation Mono", 10, 0, 5, "ABCDEFGHIJ"));
  EXPECT_EQ(data["cell_x"], 0);
  EXPECT_EQ(data["cell_y"], (data["base_y"].get<int>() * 100 + 4) / 5);
}

// Texts wider than 2 097 151 pixels (pango's 1/1024-pixel int): the width is
// summed in 64 bits; what fits the reply follows the usual arithmetic, a
// width past 32 bits is held at the largest 32-bit value. The widths are
// DejaVu's own advances at the size (65 534 "W" of 95 pixels at 72 pt, of 39
// in the monospaced face at 48 pt); a font of 1 000 000 points is held to
// 65 535 pixels an em, the largest size FreeType sets; the small text
// measures as it always did.
TEST_F(InfoService, TextSizeOfVeryWideTexts) {
  const std::string ws(65534, 'W');
  struct Row {
    const char* face;
    uint32_t points;
    const std::string& text;
    int64_t baseX, sizeX, cellX, baseY, cellY;
  };
  const std::string hello = "Hello";
  const Row rows[] = {
      {"DejaVu Sans", 72, ws, 6225730, 10206115, 30393, 112, 700},         // cell 61
      {"DejaVu Sans Mono", 48, ws, 2555826, 6553400, 31793, 74, 463},      // cell 39
      {"DejaVu Sans", 1000000, hello, 166109, 399, 44747, 10751, 1658},  // base_y as 16 bits
      {"DejaVu Sans", 1000000, ws, 2147483647, 5150459, 65524, 10751, 1658},
      {"DejaVu Sans", 12, hello, 40, 400, 500, 19, 119},
  };
  for (const Row& row : rows) {
    nlohmann::json data = Data(TextSize(row.face, row.points, 8, 16, row.text));
    std::string what = std::string(row.face) + " " + std::to_string(row.points) + " pt, " +
                       std::to_string(row.text.size()) + " characters";
    EXPECT_EQ(data["base_x"], row.baseX) << what;
    EXPECT_EQ(data["size_x"], row.sizeX) << what;
    EXPECT_EQ(data["size_y"], 100) << what;
    EXPECT_EQ(data["cell_x"], row.cellX) << what;
    EXPECT_EQ(data["base_y"], row.baseY) << what;
    EXPECT_EQ(data["cell_y"], row.cellY) << what;
  }
}

TEST_F(InfoService, FontsAreListedOnceInCodeUnitOrder) {
  // Sorted before the reply goes to the ANSI code page (where faces of other
  // scripts become question marks).
  nlohmann::json reply = nlohmann::json::parse(rurInfoGetFonts());
  EXPECT_EQ(Info(kInfoGetFonts).Text().substr(0, 11), "{\"fonts\":[{");
  ASSERT_EQ(reply["response"], true);
  const nlohmann::json& fonts = reply["fonts"];
  ASSERT_GT(fonts.size(), 3u);
  std::u16string previous;
  bool sawCourier = false, sawArial = false;
  for (const nlohmann::json& f : fonts) {
    std::string name = f["text"];
    EXPECT_EQ(f["value"], name);
    std::u16string wide = win::Utf8ToWide(name);
    EXPECT_LT(previous, wide);
    previous = wide;
    if (name == "Courier New") sawCourier = f["fixed"] == true;
    if (name == "Arial") sawArial = f["fixed"] == false;
  }
  EXPECT_TRUE(sawCourier);
  EXPECT_TRUE(sawArial);
}

TEST_F(InfoService, EncodingCloseAndMissingParameters) {
  auto worker = std::make_shared<Worker>(nullptr, 1, 0);
  EXPECT_EQ(Info(kInfoEncoding).S("latin1").Text(worker.get()), "{\"response\": true}");
  EXPECT_EQ(worker->GetCodePage(), 0);
  EXPECT_EQ(Info(kInfoEncoding).S("UTF8").Text(worker.get()), "{\"response\": true}");
  EXPECT_EQ(worker->GetCodePage(), 65001);
  EXPECT_EQ(Info(kInfoEncoding).Text(worker.get()), "{\"response\": false}");

  EXPECT_EQ(Info(5).Text(), "<no reply>");
  EXPECT_EQ(InfoRequest().Text(), "<no reply>");
  EXPECT_EQ(Info(kInfoMeasureFont).U32(1).U8(0).S("Arial").U32(10).Text(), "<no reply>");
  EXPECT_EQ(Info(kInfoTextSize).U32(1).S("Arial").U32(10).U8(0).U8(0).U8(0).U8(0).U8(0).U16(1).U16(0).U16(0).U16(0)
                .Text(),
            "<no reply>");
}

}  // namespace
