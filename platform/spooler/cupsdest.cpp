/*
 * CUPS destinations and IPP printer attributes are turned into the spooler's Destination and
 * Capabilities records. A destination is asked of cupsGetNamedDest when a name or the default can
 * be looked up alone, and otherwise found in the full cupsGetDests2 listing. ReadCapabilities
 * sends one Get-Printer-Attributes request to the local scheduler and fills in papers, bins,
 * duplex, color, copies, orientation and resolutions. A4 and Letter stand in when the printer
 * lists no papers or does not answer. CachedPrinter keeps the pair per name for three seconds, and
 * failures set the thread's last error with Windows codes.
 */
#include "platform/spooler/cupsdest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/spooler/cupsjob.h"
#include "platform/spooler/cupslibrary.h"
#include "platform/spooler/devmode.h"
#include "platform/spooler/mediamap.h"
#include "platform/spooler/spoolerror.h"
#include "platform/winerror.h"

namespace win::spool {

namespace {

struct DestsDeleter {
  int count;
  // count must be the number cupsGetDests2 returned, since cupsFreeDests frees that many entries.
  void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

std::string Option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // Empty items are skipped: "a,,b" gives {a, b} and "" gives nothing. start passes size() after
  // the last item, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

Destination FromCups(const cups_dest_t& dest) {
  Destination d;
  d.queue = dest.name;
  d.instance = dest.instance ? dest.instance : "";
  // The queue or "queue/instance" form here is the one every lookup below compares names against.
  d.name = d.instance.empty() ? d.queue : d.queue + "/" + d.instance;
  d.isDefault = dest.is_default != 0;
  d.port = PortFromDeviceUri(Option(dest, "device-uri"));
  d.driver = Option(dest, "printer-make-and-model");
  d.comment = Option(dest, "printer-info");
  d.location = Option(dest, "printer-location");
  d.shared = Option(dest, "printer-is-shared") == "true";
  std::string state = Option(dest, "printer-state");
  // A missing printer-state is taken as 3, which is idle in IPP. Any other text goes through atoi,
  // which gives 0 for non-numbers.
  d.state = state.empty() ? 3 : std::atoi(state.c_str());
  d.reasons = SplitList(Option(dest, "printer-state-reasons"));
  return d;
}

bool ServerUnreachable() {
  ipp_status_t status = cupsLastError();
  // An empty listing with one of these statuses means the scheduler could not be reached, not that
  // there are no printers.
  return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

std::vector<std::string> Strings(ipp_t* response, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  for (int i = 0, n = ippGetCount(attr); i < n; ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (value) values.emplace_back(value);
  }
  return values;
}

std::string String(ipp_t* response, const char* name) {
  auto values = Strings(response, name);
  return values.empty() ? "" : values.front();
}

bool Contains(const std::vector<std::string>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

int Integer(ipp_t* collection, const char* name, int fallback) {
  ipp_attribute_t* attr = ippFindAttribute(collection, name, IPP_TAG_ZERO);
  // Only the first value is used; fallback when the attribute is absent.
  return attr ? ippGetInteger(attr, 0) : fallback;
}

struct SizeMargins {
  LONG width, length;
  LONG left, top, right, bottom;
  bool HasMargins() const { return left || top || right || bottom; }
};

// The unprintable margins of every size in media-col-database. The sizes
// there may come from points and differ from the media name's by a fraction
// of a millimetre; a size listed several times (borderless variants) keeps
// its first entry with margins.
std::vector<SizeMargins> MarginsBySize(ipp_t* response) {
  std::vector<SizeMargins> margins;
  ipp_attribute_t* db = ippFindAttribute(response, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
  for (int i = 0, n = ippGetCount(db); i < n; ++i) {
    ipp_t* col = ippGetCollection(db, i);
    ipp_attribute_t* sizeAttr = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
    if (!sizeAttr) continue;
    ipp_t* size = ippGetCollection(sizeAttr, 0);
    margins.push_back({Integer(size, "x-dimension", 0), Integer(size, "y-dimension", 0),
                       Integer(col, "media-left-margin", 0), Integer(col, "media-top-margin", 0),
                       Integer(col, "media-right-margin", 0), Integer(col, "media-bottom-margin", 0)});
  }
  return margins;
}

// Sizes are in hundredths of a millimetre, so 100 allows 1 mm either way. The first match wins
// unless it has no margins and a later one does: a borderless 21000x29700 entry followed by one
// with 635 margins picks the second.
const SizeMargins* FindMargins(const std::vector<SizeMargins>& margins, LONG width, LONG length) {
  const SizeMargins* found = nullptr;
  for (const SizeMargins& m : margins) {
    if (std::labs(m.width - width) > 100 || std::labs(m.length - length) > 100) continue;
    if (!found || (!found->HasMargins() && m.HasMargins())) found = &m;
  }
  return found;
}

std::string BinName(const std::string& keyword) {
  std::string name = keyword;
  for (char& c : name) {
    // For example, "manual-feed" becomes "Manual feed".
    if (c == '-') c = ' ';
  }
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void ReadPapers(ipp_t* response, Capabilities& caps) {
  auto margins = MarginsBySize(response);
  std::vector<SizeInHundredths> sizes;
  for (const std::string& keyword : Strings(response, "media-supported")) {
    // Each keyword is tried as a PWG name, then as a legacy IPP name, then as a PPD name. One that
    // none of them knows is skipped.
    pwg_media_t* pwg = pwgMediaForPWG(keyword.c_str());
    if (!pwg) pwg = pwgMediaForLegacy(keyword.c_str());
    if (!pwg) pwg = pwgMediaForPPD(keyword.c_str());
    if (!pwg) continue;
    // The custom_min_ and custom_max_ entries only bound custom sizes and are not listed as
    // papers.
    if (keyword.starts_with("custom_min_") || keyword.starts_with("custom_max_")) {
      bool isMin = keyword.starts_with("custom_min_");
      (isMin ? caps.minWidth : caps.maxWidth) = pwg->width;
      (isMin ? caps.minLength : caps.maxLength) = pwg->length;
      continue;
    }
    Paper paper{};
    paper.keyword = keyword;
    // The shown name is the PPD name when CUPS has one (e.g. A4), else the keyword.
    paper.name = pwg->ppd ? pwg->ppd : keyword;
    paper.width = pwg->width;
    paper.length = pwg->length;
    if (const SizeMargins* m = FindMargins(margins, paper.width, paper.length)) {
      paper.left = m->left;
      paper.top = m->top;
      paper.right = m->right;
      paper.bottom = m->bottom;
    }
    caps.papers.push_back(std::move(paper));
    sizes.push_back({pwg->width, pwg->length});
  }
  // sizes runs parallel to papers, so codes are handed out by index.
  std::vector<SHORT> codes = AssignPaperCodes(sizes);
  for (size_t i = 0; i < codes.size(); ++i) caps.papers[i].code = codes[i];
}

void FallbackPapers(Capabilities& caps) {
  // A4 and Letter with CUPS's usual 1/4 inch (635) and 1/6 inch margins.
  caps.papers = {
      {DMPAPER_A4, "iso_a4_210x297mm", "A4", 21000, 29700, 635, 1270, 635, 1270},
      {DMPAPER_LETTER, "na_letter_8.5x11in", "Letter", 21590, 27940, 635, 1270, 635, 1270},
  };
}

void SetSizeRange(Capabilities& caps) {
  // A custom range from the printer wins. Otherwise the range spans the listed papers, with a
  // minimum of 0 counting as unset.
  if (caps.maxWidth > 0) return;
  for (const Paper& paper : caps.papers) {
    if (caps.minWidth == 0 || paper.width < caps.minWidth) caps.minWidth = paper.width;
    if (caps.minLength == 0 || paper.length < caps.minLength) caps.minLength = paper.length;
    caps.maxWidth = std::max(caps.maxWidth, paper.width);
    caps.maxLength = std::max(caps.maxLength, paper.length);
  }
}

void ReadDefaults(ipp_t* response, Capabilities& caps) {
  std::string media = String(response, "media-default");
  std::string source;
  if (ipp_attribute_t* col = ippFindAttribute(response, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
    source = String(ippGetCollection(col, 0), "media-source");
  }
  // The default paper is the one matching media-default, else the first listed, and 0 with no
  // papers.
  caps.paper = caps.papers.empty() ? 0 : caps.papers.front().code;
  for (const Paper& paper : caps.papers) {
    if (paper.keyword == media) caps.paper = paper.code;
  }
  caps.bin = 0;
  for (const Bin& bin : caps.bins) {
    // The bin matching the default source wins, or the DMBIN_AUTO bin when there is no source; the
    // last match counts. With no match, the first bin is used.
    if (bin.keyword == source || (source.empty() && bin.code == DMBIN_AUTO)) caps.bin = bin.code;
  }
  if (caps.bin == 0 && !caps.bins.empty()) caps.bin = caps.bins.front().code;

  std::string sides = String(response, "sides-default");
  caps.duplexMode = sides == "two-sided-long-edge"    ? DMDUP_VERTICAL
                    : sides == "two-sided-short-edge" ? DMDUP_HORIZONTAL
                                                      : DMDUP_SIMPLEX;
  std::string colorMode = String(response, "print-color-mode-default");
  caps.colorMode = caps.color && (colorMode.empty() || colorMode == "color" || colorMode == "auto")
                       ? DMCOLOR_COLOR
                       : DMCOLOR_MONOCHROME;
  // Orientation 4 is landscape in IPP; when the attribute is absent, 3 (portrait) is assumed.
  caps.orientation = Integer(response, "orientation-requested-default", 3) == 4 ? DMORIENT_LANDSCAPE
                                                                               : DMORIENT_PORTRAIT;
  caps.copies = static_cast<SHORT>(std::clamp(Integer(response, "copies-default", 1), 1, caps.maxCopies));
  // Copies are collated whenever the printer can collate, unless the default explicitly asks for
  // uncollated copies.
  caps.collateMode = caps.collate && String(response, "multiple-document-handling-default") !=
                                         "separate-documents-uncollated-copies"
                         ? DMCOLLATE_TRUE
                         : DMCOLLATE_FALSE;
  if (ipp_attribute_t* res = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
    ipp_res_t units;
    int y = 0;
    int x = ippGetResolution(res, 0, &y, &units);
    // Dots per centimetre become dots per inch: 118 × 254 / 100 = 299 in integer division.
    if (units == IPP_RES_PER_CM) {
      x = x * 254 / 100;
      y = y * 254 / 100;
    }
    // A default with non-positive values leaves caps.resolution as it was.
    if (x > 0 && y > 0) caps.resolution = {x, y};
  } else if (!caps.resolutions.empty()) {
    caps.resolution = caps.resolutions.front();
  }
}

// These names go out as requested-attributes, and ReadCapabilities reads only from them.
const char* const kRequested[] = {
    "printer-name",
    "printer-state",
    "printer-state-reasons",
    "queued-job-count",
    "media-supported",
    "media-default",
    "media-col-database",
    "media-col-default",
    "media-source-supported",
    "sides-supported",
    "sides-default",
    "print-color-mode-supported",
    "print-color-mode-default",
    "color-supported",
    "printer-resolution-supported",
    "printer-resolution-default",
    "copies-supported",
    "copies-default",
    "orientation-requested-supported",
    "orientation-requested-default",
    "multiple-document-handling-supported",
    "multiple-document-handling-default",
};

}  // namespace

// The lengths must match first, then each byte is compared after std::tolower.
bool SamePrinterName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const Paper* Capabilities::FindPaper(SHORT code) const {
  for (const Paper& paper : papers) {
    if (paper.code == code) return &paper;
  }
  return nullptr;
}

const Bin* Capabilities::FindBin(SHORT code) const {
  for (const Bin& bin : bins) {
    if (bin.code == code) return &bin;
  }
  return nullptr;
}

bool ListDestinations(std::vector<Destination>& destinations) {
  destinations.clear();
  CancelJobsLeftHeld();
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // The owner frees the list on every return, including the unreachable case.
  std::unique_ptr<cups_dest_t, DestsDeleter> owner(dests, DestsDeleter{count});
  // An empty list is an error only when CUPS reports the server unreachable; otherwise it is a
  // valid empty result.
  if (count == 0 && ServerUnreachable()) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  for (int i = 0; i < count; ++i) destinations.push_back(FromCups(dests[i]));
  auto isDefault = [](const Destination& d) { return d.isDefault; };
  auto it = std::find_if(destinations.begin(), destinations.end(), isDefault);
  if (it != destinations.end()) {
    // Rotating moves the default to the front and keeps the rest in order: [a, b*, c] becomes [b*,
    // a, c].
    std::rotate(destinations.begin(), it, it + 1);
  } else if (!destinations.empty()) {
    destinations.front().isDefault = true;  // no default in CUPS: the first stands in
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

namespace {

// The default destination's name as CUPS gives it alone (environment,
// lpoptions, the scheduler's default); "" when it names none.
std::string NamedDefault() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return {};
  // This builds the same "queue/instance" form as FromCups, so the names compare alike.
  std::string name = dest->instance ? std::string(dest->name) + "/" + dest->instance : std::string(dest->name);
  cupsFreeDests(1, dest);
  return name;
}

// One destination asked of CUPS by name, without listing every destination
// (slow where the network is browsed). False when CUPS does not know it or
// names no default (then only the listing says which one stands in).
bool NamedDestination(std::string_view name, Destination& destination) {
  std::string text(name);
  size_t slash = text.find('/');
  std::string queue = text.substr(0, slash);
  std::string instance = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  if (queue.empty()) return false;
  // The name is split at its first slash, e.g. "office/duplex" becomes queue "office" and instance
  // "duplex".
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (!dest) return false;
  Destination found = FromCups(*dest);
  cupsFreeDests(1, dest);
  // The answer counts only if its name matches the one asked, compared without case.
  if (!SamePrinterName(found.name, name)) return false;
  std::string defaultName = NamedDefault();
  // Without a named default, isDefault cannot be set here, so the caller falls back to the
  // listing, where the first destination stands in.
  if (defaultName.empty()) return false;
  found.isDefault = SamePrinterName(defaultName, found.name);
  destination = std::move(found);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool FindDestination(std::string_view name, Destination& destination) {
  if (NamedDestination(name, destination)) return true;
  std::vector<Destination> destinations;
  // ListDestinations has already set the last error when it fails.
  if (!ListDestinations(destinations)) return false;
  for (Destination& d : destinations) {
    if (SamePrinterName(d.name, name)) {
      destination = std::move(d);
      return true;
    }
  }
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return false;
}

bool DefaultDestinationName(std::string& name) {
  // CUPS names its default in one request; only where it names none does
  // the listing of every destination say which one stands in.
  name = NamedDefault();
  if (!name.empty()) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  std::vector<Destination> destinations;
  if (!ListDestinations(destinations)) return false;
  if (destinations.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  name = destinations.front().name;
  return true;
}

Capabilities ReadCapabilities(Destination& destination) {
  Capabilities caps;
  char uri[HTTP_MAX_URI];
  // The request goes to the local scheduler's URI for the queue at ippPort(); the instance plays
  // no part.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", destination.queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kRequested)), nullptr, kRequested);
  // cupsDoRequest frees the request; the response is owned by IppPtr.
  IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));

  // Statuses up to successful-ok-events-complete are successes. Any other status, or no response,
  // takes the fallback branch without setting known.
  if (response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    ipp_t* r = response.get();
    caps.known = true;
    // The printer's own state replaces the listing's. Reasons are replaced only when sent, since a
    // missing attribute would otherwise empty the list.
    destination.state = Integer(r, "printer-state", destination.state);
    if (ippFindAttribute(r, "printer-state-reasons", IPP_TAG_ZERO)) {
      destination.reasons = Strings(r, "printer-state-reasons");
    }
    caps.jobs = Integer(r, "queued-job-count", 0);
    ReadPapers(r, caps);
    std::vector<std::string> sources = Strings(r, "media-source-supported");
    // Codes are handed out by index, as for papers.
    std::vector<SHORT> binCodes = AssignBinCodes(sources);
    for (size_t i = 0; i < sources.size(); ++i) {
      caps.bins.push_back({binCodes[i], sources[i], BinName(sources[i])});
    }
    std::vector<std::string> sides = Strings(r, "sides-supported");
    caps.duplex = Contains(sides, "two-sided-long-edge") || Contains(sides, "two-sided-short-edge");
    if (ippFindAttribute(r, "print-color-mode-supported", IPP_TAG_ZERO)) {
      // print-color-mode-supported takes precedence over color-supported; with neither, caps.color
      // keeps its default.
      caps.color = Contains(Strings(r, "print-color-mode-supported"), "color");
    } else if (ipp_attribute_t* color = ippFindAttribute(r, "color-supported", IPP_TAG_BOOLEAN)) {
      caps.color = ippGetBoolean(color, 0) != 0;
    }
    caps.collate = Contains(Strings(r, "multiple-document-handling-supported"),
                            "separate-documents-collated-copies");
    if (ipp_attribute_t* copies = ippFindAttribute(r, "copies-supported", IPP_TAG_RANGE)) {
      int upper = 1;
      // Only the upper bound of the range is used, clamped to 1 through 9999.
      ippGetRange(copies, 0, &upper);
      caps.maxCopies = std::clamp(upper, 1, 9999);
    }
    if (ipp_attribute_t* orient = ippFindAttribute(r, "orientation-requested-supported", IPP_TAG_ENUM)) {
      // Landscape is offered only when 4 is listed; without the attribute, caps.landscape keeps
      // its default.
      caps.landscape = false;
      for (int i = 0, n = ippGetCount(orient); i < n; ++i) {
        if (ippGetInteger(orient, i) == 4) caps.landscape = true;
      }
    }
    ipp_attribute_t* res = ippFindAttribute(r, "printer-resolution-supported", IPP_TAG_RESOLUTION);
    for (int i = 0, n = ippGetCount(res); i < n; ++i) {
      ipp_res_t units;
      int y = 0;
      int x = ippGetResolution(res, i, &y, &units);
      if (units == IPP_RES_PER_CM) {
        x = x * 254 / 100;
        y = y * 254 / 100;
      }
      if (x > 0 && y > 0) caps.resolutions.push_back({x, y});
    }
    // The fallback papers come before ReadDefaults so the default paper is chosen among them.
    if (caps.papers.empty()) FallbackPapers(caps);
    ReadDefaults(r, caps);
  } else {
    FallbackPapers(caps);
    // With no usable answer, A4 is the default paper and ReadDefaults is not run.
    caps.paper = DMPAPER_A4;
  }
  // The list of resolutions always holds at least the default resolution.
  if (caps.resolutions.empty()) caps.resolutions.push_back(caps.resolution);
  SetSizeRange(caps);
  return caps;
}

namespace {

struct CacheEntry {
  PrinterRecord printer;
  std::chrono::steady_clock::time_point read;
};

constexpr auto kCacheLifetime = std::chrono::seconds(3);

}  // namespace

bool CachedPrinter(std::string_view name, PrinterRecord& printer) {
  static std::mutex lock;
  static std::vector<CacheEntry> cache;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(lock);
    // Entries older than three seconds are dropped on every call.
    std::erase_if(cache, [&](const CacheEntry& e) { return now - e.read > kCacheLifetime; });
    for (const CacheEntry& e : cache) {
      if (SamePrinterName(e.printer.dest.name, name)) {
        printer = e.printer;
        SetLastError(ERROR_SUCCESS);
        return true;
      }
    }
  }
  // Read outside the lock: the requests may take a while.
  PrinterRecord fresh;
  // Two callers that miss the same name may both read it and both add entries; the lookup above
  // returns the first.
  if (!FindDestination(name, fresh.dest)) return false;
  fresh.caps = ReadCapabilities(fresh.dest);
  printer = fresh;
  std::lock_guard<std::mutex> guard(lock);
  // The entry is stamped with the time taken before the read, so its lifetime counts from the
  // lookup.
  cache.push_back({std::move(fresh), now});
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win::spool
