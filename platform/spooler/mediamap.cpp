/*
 * Translates what CUPS reports about a printer into Windows codes. Paper sizes become DMPAPER
 * values by matching against a table within a tolerance, and media source keywords become DMBIN
 * values. Printer state and state reasons become PRINTER_STATUS bits, and device URIs become port
 * names with any password removed. Both code assigners follow one rule: a known code goes to its
 * first owner in list order, and unknown or repeated entries take consecutive codes from the
 * driver-specific range.
 */
#include "platform/spooler/mediamap.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/spooler/devmode.h"
#include "platform/spooler/winspool.h"

namespace win::spool {

namespace {

struct KnownPaper {
  SHORT code;
  LONG width;   // tenths of a millimetre, as Windows gives paper sizes
  LONG length;
};

// Portrait sizes only (IPP sizes are portrait); where Windows has several
// codes for one size the plain one comes first and wins.
constexpr KnownPaper kKnownPapers[] = {
    {DMPAPER_LETTER, 2159, 2794},       {DMPAPER_LEGAL, 2159, 3556},
    {DMPAPER_TABLOID, 2794, 4318},      {DMPAPER_STATEMENT, 1397, 2159},
    {DMPAPER_EXECUTIVE, 1842, 2667},    {DMPAPER_A3, 2970, 4200},
    {DMPAPER_A4, 2100, 2970},           {DMPAPER_A5, 1480, 2100},
    {DMPAPER_B4, 2570, 3640},           {DMPAPER_B5, 1820, 2570},
    {DMPAPER_FOLIO, 2159, 3302},        {DMPAPER_QUARTO, 2150, 2750},
    {DMPAPER_10X14, 2540, 3556},        {DMPAPER_ENV_9, 984, 2254},
    {DMPAPER_ENV_10, 1048, 2413},       {DMPAPER_ENV_11, 1143, 2635},
    {DMPAPER_ENV_12, 1207, 2794},       {DMPAPER_ENV_14, 1270, 2921},
    {DMPAPER_CSHEET, 4318, 5588},       {DMPAPER_DSHEET, 5588, 8636},
    {DMPAPER_ESHEET, 8636, 11176},      {DMPAPER_ENV_DL, 1100, 2200},
    {DMPAPER_ENV_C5, 1620, 2290},       {DMPAPER_ENV_C3, 3240, 4580},
    {DMPAPER_ENV_C4, 2290, 3240},       {DMPAPER_ENV_C6, 1140, 1620},
    {DMPAPER_ENV_C65, 1140, 2290},      {DMPAPER_ISO_B4, 2500, 3530},
    {DMPAPER_ENV_B5, 1760, 2500},       {DMPAPER_ENV_ITALY, 1100, 2300},
    {DMPAPER_ENV_MONARCH, 984, 1905},   {DMPAPER_ENV_PERSONAL, 921, 1651},
    {DMPAPER_FANFOLD_STD_GERMAN, 2159, 3048},
    {DMPAPER_JAPANESE_POSTCARD, 1000, 1480},
    {DMPAPER_9X11, 2286, 2794},         {DMPAPER_10X11, 2540, 2794},
    {DMPAPER_ENV_INVITE, 2200, 2200},   {DMPAPER_LETTER_EXTRA, 2413, 3048},
    {DMPAPER_LEGAL_EXTRA, 2413, 3810},  {DMPAPER_TABLOID_EXTRA, 2969, 4572},
    {DMPAPER_A4_EXTRA, 2355, 3223},     {DMPAPER_A_PLUS, 2270, 3560},
    {DMPAPER_B_PLUS, 3050, 4870},       {DMPAPER_LETTER_PLUS, 2159, 3223},
    {DMPAPER_A4_PLUS, 2100, 3300},      {DMPAPER_A3_EXTRA, 3220, 4450},
    {DMPAPER_A5_EXTRA, 1740, 2350},     {DMPAPER_B5_EXTRA, 2010, 2760},
    {DMPAPER_A2, 4200, 5940},           {DMPAPER_A6, 1050, 1480},
    {DMPAPER_JENV_KAKU2, 2400, 3320},   {DMPAPER_JENV_KAKU3, 2160, 2770},
    {DMPAPER_JENV_CHOU3, 1200, 2350},   {DMPAPER_JENV_CHOU4, 900, 2050},
    {DMPAPER_B6_JIS, 1280, 1820},       {DMPAPER_JENV_YOU4, 1050, 2350},
    {DMPAPER_P16K, 1460, 2150},         {DMPAPER_P32K, 970, 1510},
    {DMPAPER_PENV_1, 1020, 1650},       {DMPAPER_PENV_2, 1020, 1760},
    {DMPAPER_PENV_3, 1250, 1760},       {DMPAPER_PENV_4, 1100, 2080},
    {DMPAPER_PENV_6, 1200, 2300},       {DMPAPER_PENV_7, 1600, 2300},
    {DMPAPER_PENV_8, 1200, 3090},
};

// Sizes are compared in hundredths of a millimetre, so 100 allows 1 mm either way in each
// dimension.
constexpr LONG kToleranceHundredths = 100;

struct KnownBin {
  std::string_view keyword;
  SHORT code;
};

constexpr KnownBin kKnownBins[] = {
    {"auto", DMBIN_AUTO},        {"manual", DMBIN_MANUAL},
    {"top", DMBIN_UPPER},        {"middle", DMBIN_MIDDLE},
    {"bottom", DMBIN_LOWER},     {"envelope", DMBIN_ENVELOPE},
    {"large-capacity", DMBIN_LARGECAPACITY},
    {"by-pass-tray", DMBIN_MANUAL},
};

struct ReasonBit {
  std::string_view reason;
  DWORD bit;
};

// Several reasons share one bit, and lookup is by exact name.
constexpr ReasonBit kReasonBits[] = {
    {"paused", PRINTER_STATUS_PAUSED},
    {"media-jam", PRINTER_STATUS_PAPER_JAM},
    {"media-empty", PRINTER_STATUS_PAPER_OUT},
    {"media-needed", PRINTER_STATUS_PAPER_OUT},
    {"media-low", PRINTER_STATUS_PAPER_PROBLEM},
    {"input-tray-missing", PRINTER_STATUS_PAPER_PROBLEM},
    {"offline", PRINTER_STATUS_OFFLINE},
    {"offline-report", PRINTER_STATUS_OFFLINE},
    {"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"output-area-almost-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
    {"toner-low", PRINTER_STATUS_TONER_LOW},
    {"marker-supply-low", PRINTER_STATUS_TONER_LOW},
    {"toner-empty", PRINTER_STATUS_NO_TONER},
    {"marker-supply-empty", PRINTER_STATUS_NO_TONER},
    {"door-open", PRINTER_STATUS_DOOR_OPEN},
    {"cover-open", PRINTER_STATUS_DOOR_OPEN},
    {"interlock-open", PRINTER_STATUS_DOOR_OPEN},
    {"spool-area-full", PRINTER_STATUS_OUT_OF_MEMORY},
    {"shutdown", PRINTER_STATUS_NOT_AVAILABLE},
    {"timed-out", PRINTER_STATUS_NOT_AVAILABLE},
    {"connecting-to-device", PRINTER_STATUS_WAITING},
    {"moving-to-paused", PRINTER_STATUS_PAUSED},
    {"stopping", PRINTER_STATUS_PAUSED},
    {"other", PRINTER_STATUS_USER_INTERVENTION},
};

bool Near(LONG a, LONG b) { return std::labs(a - b) <= kToleranceHundredths; }

std::string_view Suffix(std::string_view reason) {
  for (std::string_view suffix : {"-report", "-warning", "-error"}) {
    // The reason must be longer than the suffix, so "-error" alone has no suffix.
    if (reason.size() > suffix.size() && reason.ends_with(suffix)) return suffix;
  }
  return {};
}

}  // namespace

SHORT PaperCodeForSize(LONG width, LONG length) {
  for (const KnownPaper& paper : kKnownPapers) {
    // Table values are in tenths, hence the factor 10. A size of 21000 x 29700 matches A4's 2100 x
    // 2970, and so does 20950 x 29750. The first match in table order wins, and a landscape size
    // matches nothing and gives 0.
    if (Near(width, paper.width * 10) && Near(length, paper.length * 10)) return paper.code;
  }
  return 0;
}

std::vector<SHORT> AssignPaperCodes(std::span<const SizeInHundredths> sizes) {
  std::vector<SHORT> codes;
  codes.reserve(sizes.size());
  std::set<SHORT> given;
  SHORT next = DMPAPER_USER;
  for (const SizeInHundredths& size : sizes) {
    SHORT code = PaperCodeForSize(size.width, size.length);
    // For example, A4, then an unknown size, then A4 again give 9, 256, 257.
    if (code == 0 || !given.insert(code).second) code = next++;
    codes.push_back(code);
  }
  return codes;
}

std::vector<SHORT> AssignBinCodes(std::span<const std::string> sources) {
  std::vector<SHORT> codes;
  codes.reserve(sources.size());
  std::set<SHORT> given;
  SHORT next = DMBIN_USER;
  for (const std::string& source : sources) {
    SHORT code = 0;
    for (const KnownBin& bin : kKnownBins) {
      // Keywords must match exactly. "manual" and "by-pass-tray" share DMBIN_MANUAL, so
      // ["by-pass-tray", "manual"] gives 4 and 256.
      if (source == bin.keyword) code = bin.code;
    }
    if (code == 0 || !given.insert(code).second) code = next++;
    codes.push_back(code);
  }
  return codes;
}

DWORD PrinterStatusFromIpp(int state, std::span<const std::string> reasons) {
  DWORD status = 0;
  // Only state values 4 and 5 add bits; any other state adds none.
  if (state == 4) status |= PRINTER_STATUS_PRINTING;
  if (state == 5) status |= PRINTER_STATUS_PAUSED;
  auto bitOf = [](std::string_view reason) -> DWORD {
    for (const ReasonBit& entry : kReasonBits) {
      if (reason == entry.reason) return entry.bit;
    }
    return 0;
  };
  for (const std::string& full : reasons) {
    DWORD bit = bitOf(full);  // some reasons carry their suffix in the name ("offline-report")
    std::string_view suffix = Suffix(full);
    // A reason with no entry of its own is looked up again without its suffix. The exception is a
    // -report reason, which then adds nothing. So "toner-low-warning" gives
    // PRINTER_STATUS_TONER_LOW, "media-jam-report" gives 0, and an unlisted "fuser-error" gives
    // PRINTER_STATUS_ERROR. A reason with no suffix is simply looked up twice under the same name.
    if (bit == 0 && suffix != "-report") {
      bit = bitOf(std::string_view(full).substr(0, full.size() - suffix.size()));
      if (bit == 0 && suffix == "-error") bit = PRINTER_STATUS_ERROR;
    }
    status |= bit;
  }
  return status;
}

std::string PortFromDeviceUri(std::string_view uri) {
  size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return std::string(uri);
  size_t hostStart = scheme + 3;
  size_t pathStart = uri.find('/', hostStart);
  std::string_view authority = uri.substr(hostStart, pathStart == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : pathStart - hostStart);
  // rfind takes the last '@', so an '@' inside the password stays in the user part, which is then
  // cut at its first ':'.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  std::string_view user = authority.substr(0, at);
  size_t colon = user.find(':');
  if (colon == std::string_view::npos) return std::string(uri);
  std::string port(uri.substr(0, hostStart));
  port += user.substr(0, colon);
  // The tail starts at the '@' itself, keeping it and everything after.
  port += uri.substr(hostStart + at);
  return port;
}

}  // namespace win::spool
