#include "platform/spooler/devmode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/codepage.h"

namespace {

using namespace win;

std::vector<BYTE> Bytes(const void* data, size_t size) {
  auto* p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

TEST(DevNames, MakeAndReadBack) {
  auto block = rurMakeDevNamesW(u"winspool", u"Office Laser", u"ipp://host/q", DN_DEFAULTPRN);
  DEVNAMES header;
  std::memcpy(&header, block.data(), sizeof(header));
  EXPECT_EQ(header.wDriverOffset, 4);
  EXPECT_EQ(header.wDeviceOffset, 4 + 9);
  DevNamesText names;
  ASSERT_TRUE(rurReadDevNamesW(block, names));
  EXPECT_EQ(names.driver, u"winspool");
  EXPECT_EQ(names.device, u"Office Laser");
  EXPECT_EQ(names.output, u"ipp://host/q");
  EXPECT_EQ(names.isDefault, DN_DEFAULTPRN);
}

TEST(DevNames, MalformedBlocksRefused) {
  auto good = rurMakeDevNamesW(u"d", u"p", u"o", 0);
  DevNamesText names;
  // Cut before the last terminator.
  EXPECT_FALSE(rurReadDevNamesW(std::span(good).first(good.size() - 2), names));
  // An offset beyond the block, and one pointing into the header.
  for (WORD offset : {WORD{200}, WORD{1}}) {
    auto bad = good;
    std::memcpy(bad.data() + offsetof(DEVNAMES, wOutputOffset), &offset, sizeof(offset));
    EXPECT_FALSE(rurReadDevNamesW(bad, names)) << offset;
  }
  EXPECT_FALSE(rurReadDevNamesW(std::span(good).first(6), names));
}

TEST(DevMode, SizeChecks) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  EXPECT_TRUE(rurCheckDevModeW(Bytes(&dm, sizeof(dm))));
  EXPECT_FALSE(rurCheckDevModeW(Bytes(&dm, sizeof(dm) - 1))) << "block shorter than dmSize";
  dm.dmDriverExtra = 8;
  EXPECT_FALSE(rurCheckDevModeW(Bytes(&dm, sizeof(dm)))) << "private bytes outside the block";
  dm.dmDriverExtra = 0;
  dm.dmSize = 300;
  EXPECT_FALSE(rurCheckDevModeW(Bytes(&dm, sizeof(dm)))) << "dmSize above the structure";
  dm.dmSize = 10;
  EXPECT_FALSE(rurCheckDevModeW(Bytes(&dm, sizeof(dm)))) << "dmSize below dmFields";
}

TEST(DevMode, WideAndAnsiFormsConvertFieldForField) {
  SetACP(1252);
  DEVMODEW w{};
  rurCopyToField(u"Caf\u00e9 printer with a long name beyond 31", w.dmDeviceName, CCHDEVICENAME);
  rurCopyToField(u"A4", w.dmFormName, CCHFORMNAME);
  w.dmSpecVersion = DM_SPECVERSION;
  w.dmSize = sizeof(DEVMODEW);
  w.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DUPLEX | DM_NUP;
  w.dmOrientation = DMORIENT_LANDSCAPE;
  w.dmPaperSize = 257;
  w.dmPrintQuality = 600;
  w.dmDuplex = DMDUP_VERTICAL;
  w.dmCollate = DMCOLLATE_TRUE;
  w.dmNup = 2;
  w.dmPanningHeight = 77;

  DEVMODEA a;
  rurDevModeWToA(w, a);
  EXPECT_STREQ(reinterpret_cast<char*>(a.dmDeviceName), "Caf\xe9 printer with a long name b");
  EXPECT_EQ(a.dmSize, sizeof(DEVMODEW)) << "dmSize is kept";
  EXPECT_EQ(a.dmPaperSize, 257);
  EXPECT_EQ(a.dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(a.dmNup, 2u);
  EXPECT_EQ(a.dmPanningHeight, 77u);

  DEVMODEW back;
  rurDevModeAToW(a, back);
  EXPECT_EQ(std::memcmp(&back, &w, sizeof(w)), 0);
}

}  // namespace
