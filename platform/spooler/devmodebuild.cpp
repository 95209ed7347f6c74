/*
 * Builds a printer's DEVMODEW from its CUPS capabilities and folds a caller's DEVMODEW into it.
 * DefaultDevMode fills every print field, but sets the source, color, duplex and collate bits only
 * where the printer has them. MergeDevMode reads those bits from its target, so a caller can only
 * change fields the printer offers. It reads each input field only when that field's bit is set
 * and the input's dmSize reaches past it.
 */
#include "platform/spooler/devmodebuild.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace win::spool {

namespace {

// A field counts only when its dmFields bit is set and the caller's dmSize reaches its end. A
// record with dmSize 76 stops at dmFields, so even with DM_ORIENTATION set, its dmOrientation
// (ending at 78) is ignored.
bool Has(const DEVMODEW& dm, DWORD field, size_t fieldEnd) {
  return (dm.dmFields & field) != 0 && dm.dmSize >= fieldEnd;
}

#define FIELD_END(member) (offsetof(DEVMODEW, member) + sizeof(DEVMODEW::member))

void SetPaper(const Paper& paper, DEVMODEW& dm) {
  dm.dmPaperSize = paper.code;
  rurCopyToField(Utf8ToWide(paper.name), dm.dmFormName, CCHFORMNAME);
}

void SetResolution(const Resolution& res, DEVMODEW& dm) {
  dm.dmPrintQuality = static_cast<SHORT>(res.x);
  dm.dmYResolution = static_cast<SHORT>(res.y);
}

// DMRES_DRAFT and DMRES_LOW take the lowest resolution, DMRES_MEDIUM the
// middle one, DMRES_HIGH the highest.
Resolution ResolutionForQuality(const std::vector<Resolution>& list, SHORT quality) {
  std::vector<Resolution> sorted = list;
  std::sort(sorted.begin(), sorted.end(),
            [](const Resolution& a, const Resolution& b) { return a.x * a.y < b.x * b.y; });
  // The list is sorted by dot count. With 300, 600 and 1200 dpi square entries, DMRES_MEDIUM picks
  // index 1 (600); with four entries it picks index 2.
  if (quality == DMRES_HIGH) return sorted.back();
  if (quality == DMRES_MEDIUM) return sorted[sorted.size() / 2];
  return sorted.front();
}

}  // namespace

DEVMODEW DefaultDevMode(const PrinterRecord& printer) {
  const Capabilities& caps = printer.caps;
  DEVMODEW dm{};
  rurCopyToField(Utf8ToWide(printer.dest.name), dm.dmDeviceName, CCHDEVICENAME);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = kDriverVersion;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = 0;
  // Color, duplex and collate values are filled even when their bits stay unset below; only the
  // bits say whether they count.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION |
                DM_FORMNAME;
  dm.dmOrientation = caps.orientation;
  if (const Paper* paper = caps.FindPaper(caps.paper)) SetPaper(*paper, dm);
  dm.dmScale = 100;
  dm.dmCopies = caps.copies;
  SetResolution(caps.resolution, dm);
  dm.dmColor = caps.colorMode;
  dm.dmDuplex = caps.duplexMode;
  dm.dmCollate = caps.collateMode;
  if (!caps.bins.empty()) {
    dm.dmFields |= DM_DEFAULTSOURCE;
    dm.dmDefaultSource = caps.bin;
  }
  if (caps.color) dm.dmFields |= DM_COLOR;
  if (caps.duplex) dm.dmFields |= DM_DUPLEX;
  if (caps.collate) dm.dmFields |= DM_COLLATE;
  return dm;
}

void MergeDevMode(const PrinterRecord& printer, const DEVMODEW& input, DEVMODEW& dm) {
  const Capabilities& caps = printer.caps;
  if (Has(input, DM_ORIENTATION, FIELD_END(dmOrientation)) &&
      (input.dmOrientation == DMORIENT_PORTRAIT ||
       (input.dmOrientation == DMORIENT_LANDSCAPE && caps.landscape))) {
    dm.dmOrientation = input.dmOrientation;
  }
  if (Has(input, DM_PAPERSIZE, FIELD_END(dmPaperSize))) {
    if (const Paper* paper = caps.FindPaper(input.dmPaperSize)) SetPaper(*paper, dm);
  } else if (Has(input, DM_FORMNAME, FIELD_END(dmFormName))) {
    std::u16string form = rurFieldText(input.dmFormName, CCHFORMNAME);
    for (const Paper& paper : caps.papers) {
      if (Utf8ToWide(paper.name) == form) SetPaper(paper, dm);
    }
  }
  if (Has(input, DM_COPIES, FIELD_END(dmCopies)) && input.dmCopies >= 1) {
    // Counts below 1 are ignored, and larger ones are clamped to the printer's maximum.
    dm.dmCopies = static_cast<SHORT>(std::min<int>(input.dmCopies, caps.maxCopies));
  }
  // The target's own dmFields gates this merge and the color, duplex and collate merges. So a
  // caller cannot set a field that the printer's defaults left out.
  if ((dm.dmFields & DM_DEFAULTSOURCE) && Has(input, DM_DEFAULTSOURCE, FIELD_END(dmDefaultSource)) &&
      caps.FindBin(input.dmDefaultSource)) {
    dm.dmDefaultSource = input.dmDefaultSource;
  }
  if (Has(input, DM_PRINTQUALITY, FIELD_END(dmPrintQuality))) {
    SHORT quality = input.dmPrintQuality;
    // Without DM_YRESOLUTION the vertical value equals the horizontal one, so 600 matches only a
    // 600x600 entry. Values -1 to -4 (DMRES_DRAFT to DMRES_HIGH) choose from the sorted list
    // instead.
    SHORT y = Has(input, DM_YRESOLUTION, FIELD_END(dmYResolution)) ? input.dmYResolution : quality;
    if (quality < 0 && quality >= DMRES_HIGH) {
      SetResolution(ResolutionForQuality(caps.resolutions, quality), dm);
    } else {
      for (const Resolution& res : caps.resolutions) {
        if (res.x == quality && res.y == y) SetResolution(res, dm);
      }
    }
  }
  if ((dm.dmFields & DM_COLOR) && Has(input, DM_COLOR, FIELD_END(dmColor)) &&
      (input.dmColor == DMCOLOR_COLOR || input.dmColor == DMCOLOR_MONOCHROME)) {
    dm.dmColor = input.dmColor;
  }
  if ((dm.dmFields & DM_DUPLEX) && Has(input, DM_DUPLEX, FIELD_END(dmDuplex)) &&
      input.dmDuplex >= DMDUP_SIMPLEX && input.dmDuplex <= DMDUP_HORIZONTAL) {
    dm.dmDuplex = input.dmDuplex;
  }
  if ((dm.dmFields & DM_COLLATE) && Has(input, DM_COLLATE, FIELD_END(dmCollate)) &&
      (input.dmCollate == DMCOLLATE_TRUE || input.dmCollate == DMCOLLATE_FALSE)) {
    dm.dmCollate = input.dmCollate;
  }
}

}  // namespace win::spool
