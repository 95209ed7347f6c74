// The settings blob on its own: private driver bytes and short DEVMODEs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/printerpage.h"
#include "platform/spooler/devmode.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3settingsblob.h"

namespace {

// Copies the first size bytes of a DEVMODEW and appends the private driver bytes, with
// dmDriverExtra set to their count; only orientation and copies are flagged in dmFields.
std::vector<uint8_t> DevMode(win::WORD size, std::vector<uint8_t> extra) {
  win::DEVMODEW dm{};
  win::rurCopyToField(u"VntOffice", dm.dmDeviceName, win::CCHDEVICENAME);
  dm.dmSpecVersion = win::DM_SPECVERSION;
  dm.dmSize = size;
  dm.dmDriverExtra = static_cast<win::WORD>(extra.size());
  dm.dmFields = win::DM_ORIENTATION | win::DM_COPIES;
  dm.dmOrientation = win::DMORIENT_LANDSCAPE;
  dm.dmCopies = 4;
  dm.dmPaperSize = win::DMPAPER_A5;  // its field bit is not set: it does not travel narrow
  std::vector<uint8_t> block(size);
  memcpy(block.data(), &dm, size);
  block.insert(block.end(), extra.begin(), extra.end());
  return block;
}

std::vector<uint8_t> Names() { return win::rurMakeDevNamesW(u"winspool", u"VntOffice", u"capture:/x", 1); }

TEST(SettingsBlob, RoundTripsKeepingThePrivateBytes) {
  for (bool wide : {false, true}) {
    // Both layouts must give back the same DEVNAMES and a 220-byte DEVMODEW followed by the 3
    // private bytes, 223 in all.
    std::vector<uint8_t> blob = w3MakeSettingsBlob(Names(), DevMode(220, {1, 2, 3}), wide);
    ASSERT_FALSE(blob.empty());
    std::vector<uint8_t> names, mode;
    ASSERT_TRUE(w3ReadSettingsBlob(blob, wide, names, mode)) << wide;
    EXPECT_EQ(names, Names());
    ASSERT_EQ(mode.size(), 223u);
    win::DEVMODEW dm;
    memcpy(&dm, mode.data(), sizeof dm);
    EXPECT_EQ(dm.dmOrientation, win::DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm.dmCopies, 4);
    // Paper size has no bit in dmFields, so only the wide blob keeps it.
    EXPECT_EQ(dm.dmPaperSize, wide ? win::DMPAPER_A5 : 0);
    EXPECT_EQ(win::rurFieldText(dm.dmDeviceName, 32), u"VntOffice");
    EXPECT_EQ(std::vector<uint8_t>(mode.begin() + 220, mode.end()), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST(SettingsBlob, AShortDevModeBecomesTheWholeStructure) {
  std::vector<uint8_t> blob = w3MakeSettingsBlob(Names(), DevMode(156, {9}), true);
  std::vector<uint8_t> names, mode;
  ASSERT_TRUE(w3ReadSettingsBlob(blob, true, names, mode));
  // A 156-byte DEVMODEW is widened to the full 220 bytes with dmSize updated, and the one private
  // byte follows at 220: 221 bytes.
  ASSERT_EQ(mode.size(), 221u);
  win::DEVMODEW dm;
  memcpy(&dm, mode.data(), sizeof dm);
  EXPECT_EQ(dm.dmSize, 220);
  EXPECT_EQ(dm.dmLogPixels, 0) << "nothing read past the short structure";
  EXPECT_EQ(mode.back(), 9);
}

// The device context for measuring gets the current DEVMODE with its private
// bytes, as the blob restored them.
TEST(SettingsBlob, TheMeasuringDeviceContextGetsTheWholeRestoredDevMode) {
  setenv("CUPS_SERVER", "/nonexistent/vnt-cups.sock", 1);  // no scheduler takes part
  std::vector<uint8_t> given;
  // Records the DEVMODE it is handed, as many bytes as DevModeBytes reports for it.
  win::SetPrinterPageResolver([&](std::u16string_view, const win::DEVMODEW* settings, win::PrinterPage&) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(settings);
    if (settings) given.assign(bytes, bytes + win::DevModeBytes(settings));
    return true;
  });
  const std::vector<uint8_t> extra(64, 0xA5);
  std::vector<uint8_t> blob = w3MakeSettingsBlob(Names(), DevMode(220, extra), true);
  // The blob was built wide and is read with 65002; it is reset to 0 at the end, along with the
  // printer state and the resolver, so later tests see none of this test's globals.
  A_COBOLCharSet = 65002;
  ASSERT_EQ(w3SetSettings(blob.data(), static_cast<int32_t>(blob.size())), 1);
  char capable = 0;
  EXPECT_EQ(w3GetCapabilities(&capable), 1);
  // 220 structure bytes plus all 64 private bytes reach the resolver: 284.
  ASSERT_EQ(given.size(), 220u + extra.size());
  EXPECT_EQ(std::vector<uint8_t>(given.begin() + 220, given.end()), extra);
  w3FreePrinterState();
  A_COBOLCharSet = 0;
  win::SetPrinterPageResolver(nullptr);
}

}  // namespace
