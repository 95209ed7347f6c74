// The registry service: sixteen methods over the registry of the platform
// layer. Strings arrive as UTF-8 from the reader and go to the A functions in
// the ANSI code page, which gives back the client's own bytes; value data
// travels byte for byte.
#include "protocol/protocol-registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/codepage.h"
#include "protocol/protocol.h"
#include "token.h"
#include "util/format.h"
#include "util/json.h"
#include "util/log.h"
#include "worker.h"

using namespace win;

namespace {

// The token key may be read or written through this service like any value;
// it never reaches the log. A request naming the "TokenKey" value hides its
// values and its reply; any text holding the current key is hidden too.
thread_local bool t_hideValues = false;

// A case-insensitive match on the whole name, so "tokenkey" matches and "TokenKey2" does not
// because of its length.
bool NamesSecret(std::string_view name) {
  constexpr std::string_view kSecret = "TokenKey";
  return name.size() == kSecret.size() &&
         std::equal(name.begin(), name.end(), kSecret.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

bool HoldsSecret(std::string_view text) {
  // Once the request has named the secret value, every text is hidden.
  if (t_hideValues) return true;
  std::string key = rurDefaultTokenKey();
  bool found = !key.empty() && text.find(key) != std::string_view::npos;
  // The local copy of the key is wiped before it is released, whether or not it was found.
  explicit_bzero(key.data(), key.size());
  return found;
}

// What the debug log may show of a value.
std::string Loggable(std::string_view name, const std::string& value) {
  // The flag stays set for the rest of the request, so the logged reply is hidden too.
  if (NamesSecret(name)) t_hideValues = true;
  return HoldsSecret(value) ? "<hidden>" : value;
}

// Status reported when no registry call was made, that is, for key 0, an unsplittable key path or
// a failed size probe.
constexpr int32_t kNoCall = -1;
// Room for the longest key or value name in any code page: a request's
// larger name size gives the same answer with this much.
constexpr uint32_t kMaxKeyNameBytes = 4 * 256;
constexpr uint32_t kMaxValueNameBytes = 4 * 16384;

// A method's answer: a text (UTF-8, sent in the ANSI code page with its NUL)
// or binary bytes.
struct Reply {
  std::string text;
  std::vector<uint8_t> bytes;
  // The flag selects which member is sent, and Run decides the send path from it alone.
  bool binary = false;
};

using util::Format;

Reply Text(std::string text) { return Reply{std::move(text), {}, false}; }

// The binary reply of the query methods: status, then (when read) the type
// and the data as a long string (L + 1, the L bytes, a NUL).
Reply Binary(int32_t status, const std::optional<DWORD>& type = std::nullopt,
             const std::optional<std::string>& data = std::nullopt) {
  Reply reply;
  reply.binary = true;
  util::BufferWriter writer(reply.bytes);
  writer.PutLong(status);
  if (data) {
    if (type) writer.PutULong(*type);
    writer.PutULong(static_cast<uint32_t>(data->size() + 1));
    writer.PutBytes(data->data(), data->size());
    writer.PutUChar(0);
  }
  return reply;
}

// A zero-length binary reply, sent when the parameters cannot be read.
Reply EmptyBinary() {
  Reply reply;
  reply.binary = true;
  return reply;
}

std::string Ansi(const std::string& utf8) { return Utf8ToAnsi(utf8); }

// ---- methods 1-13: one Windows call each ----

Reply CloseKey(util::BufferReader& r) {
  uint32_t key = 0;
  if (!r.GetULong(&key)) return Text("{\"response\": -1}");
  // Key 0 is never passed to Windows and answers -1.
  int32_t status = key == 0 ? kNoCall : RegCloseKey(key);
  return Text(Format("{\"response\": %d}", status));
}

Reply NewKeyReply(int32_t status, HKEY key, bool signedKey, const DWORD* disposition = nullptr) {
  // On failure only errCode is reported, and the handle is left out.
  if (status != ERROR_SUCCESS) return Text(Format("{\"errCode\": %d}", status));
  if (disposition) return Text(Format("{\"key\": %u, \"disposition\": %u}", key, *disposition));
  // The open methods print the handle as signed, so 4294967295 appears as -1, and the create
  // methods print it unsigned.
  return Text(signedKey ? Format("{\"key\": %d}", static_cast<int32_t>(key)) : Format("{\"key\": %u}", key));
}

Reply CreateKey(util::BufferReader& r) {
  uint32_t key = 0;
  std::string sub;
  if (!r.GetULong(&key) || !r.GetString(&sub)) return Text("{\"key\": 0}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s'", key, sub.c_str());
  HKEY created = 0;
  int32_t status = key == 0 ? kNoCall : RegCreateKeyA(key, Ansi(sub).c_str(), &created);
  return NewKeyReply(status, created, false);
}

Reply CreateKeyEx(util::BufferReader& r) {
  uint32_t key = 0, options = 0, sam = 0;
  std::string sub, keyClass;
  if (!r.GetULong(&key) || !r.GetString(&sub) || !r.GetString(&keyClass) || !r.GetULong(&options) ||
      !r.GetULong(&sam))
    return Text("{\"key\": 0}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s', kClass:'%s', option:%u, sam:%u", key, sub.c_str(),
                keyClass.c_str(), options, sam);
  HKEY created = 0;
  DWORD disposition = 0;
  // The class is kept in a named string because RegCreateKeyExA takes a non-const char pointer for
  // it.
  std::string ansiClass = Ansi(keyClass);
  int32_t status = key == 0 ? kNoCall
                            : RegCreateKeyExA(key, Ansi(sub).c_str(), 0, ansiClass.data(), options, sam, nullptr,
                                              &created, &disposition);
  return NewKeyReply(status, created, false, &disposition);
}

Reply DeleteKey(util::BufferReader& r) {
  uint32_t key = 0;
  std::string sub;
  if (!r.GetULong(&key) || !r.GetString(&sub)) return Text("{\"response\": -1}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s'", key, sub.c_str());
  int32_t status = key == 0 ? kNoCall : RegDeleteKeyA(key, Ansi(sub).c_str());
  return Text(Format("{\"response\": %d}", status));
}

Reply DeleteValue(util::BufferReader& r) {
  uint32_t key = 0;
  std::string name;
  if (!r.GetULong(&key) || !r.GetString(&name)) return Text("{\"response\": -1}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, valName:'%s'", key, name.c_str());
  int32_t status = key == 0 ? kNoCall : RegDeleteValueA(key, Ansi(name).c_str());
  return Text(Format("{\"response\": %d}", status));
}

std::string Json(const util::Json& value) { return util::JsonText(value); }

Reply EnumKey(util::BufferReader& r) {
  uint32_t key = 0, index = 0, nameLen = 0;
  if (!r.GetULong(&key) || !r.GetULong(&index) || !r.GetULong(&nameLen)) return Text("{\"response\": false}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKeyIdx:%u, subKeyLen:%u", key, index, nameLen);
  // Key 0 makes no call and answers errCode -1.
  if (key == 0) return Text(Format("{\"errCode\": %d}", kNoCall));
  // nameLen 10 gives an 11-byte room and nameLen 5000 is capped at 1024 below, while 0xFFFFFFFF
  // wraps to a room of 0, so the call gets size 0 and a 1-byte buffer.
  uint32_t room = nameLen + 1;  // as the client's size arithmetic gives it
  std::vector<char> name(std::max<uint32_t>(1, std::min(room, kMaxKeyNameBytes)));
  int32_t status = RegEnumKeyA(key, index, name.data(), std::min(room, kMaxKeyNameBytes));
  if (status != ERROR_SUCCESS) return Text(Format("{\"errCode\": %d}", status));
  // The name is read up to its NUL as ANSI text and converted to UTF-8.
  return Text(Json({{"response", {{"name", AnsiToUtf8(name.data())}}}}));
}

Reply EnumValue(util::BufferReader& r) {
  uint32_t key = 0, index = 0, nameLen = 0, valueLen = 0;
  if (!r.GetULong(&key) || !r.GetULong(&index) || !r.GetULong(&nameLen) || !r.GetULong(&valueLen))
    return Text("{\"response\": false}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, valueIdx:%u, nameLen:%u, valueLen:%u", key, index, nameLen, valueLen);
  if (key == 0) return Text(Format("{\"errCode\": %d}", kNoCall));
  // The name room is capped at kMaxValueNameBytes, and the vector always has at least one byte.
  uint32_t nameRoom = std::min(nameLen + 1, kMaxValueNameBytes);
  std::vector<char> name(std::max<uint32_t>(1, nameRoom));
  // The data buffer is never larger than the value, as in QueryInto.
  DWORD size = 0;
  DWORD dataRoom = valueLen + 1;
  std::vector<char> probe(kMaxValueNameBytes);
  DWORD probeRoom = kMaxValueNameBytes;
  // The first call uses a name buffer of the largest size and no data buffer, only to learn the
  // size of this value's data.
  bool sized = RegEnumValueA(key, index, probe.data(), &probeRoom, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
  // For example, valueLen 100 with a 12-byte value gives a 12-byte room, and a failed probe leaves
  // at most 1 byte.
  dataRoom = sized ? std::min(dataRoom, size) : std::min<DWORD>(dataRoom, 1);
  std::vector<uint8_t> data(std::max<DWORD>(1, dataRoom));
  DWORD type = 0;
  // This second call writes the name, type and data, and nameRoom and dataRoom change to what it
  // returned.
  int32_t status = RegEnumValueA(key, index, name.data(), &nameRoom, nullptr, &type, data.data(), &dataRoom);
  if (status != ERROR_SUCCESS) return Text(Format("{\"errCode\": %d}", status));
  const char* bytes = reinterpret_cast<const char*>(data.data());
  std::string text(bytes, strnlen(bytes, dataRoom));  // up to the first NUL, never beyond the count
  // The data is shown as text whatever its type, and the type number goes alongside it.
  return Text(Json({{"response", {{"name", AnsiToUtf8(name.data())}, {"type", type}, {"value", AnsiToUtf8(text)}}}}));
}

Reply OpenKey(util::BufferReader& r) {
  uint32_t key = 0;
  std::string sub;
  if (!r.GetULong(&key) || !r.GetString(&sub)) return Text("{\"key\": 0}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s'", key, sub.c_str());
  HKEY opened = 0;
  int32_t status = key == 0 ? kNoCall : RegOpenKeyA(key, Ansi(sub).c_str(), &opened);
  return NewKeyReply(status, opened, true);
}

Reply OpenKeyEx(util::BufferReader& r) {
  uint32_t key = 0, options = 0, sam = 0;
  std::string sub;
  if (!r.GetULong(&key) || !r.GetString(&sub) || !r.GetULong(&options) || !r.GetULong(&sam))
    return Text("{\"key\": 0}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s', option:%u, sam:%u", key, sub.c_str(), options, sam);
  HKEY opened = 0;
  int32_t status = key == 0 ? kNoCall : RegOpenKeyExA(key, Ansi(sub).c_str(), options, sam, &opened);
  return NewKeyReply(status, opened, true);
}

// The query algorithm of methods 10 and 11: a size of 0 asks for the value's
// size first; the buffer gets the size + 1 and a value larger than that
// answers 234 with no data. `query` is the Windows call (buffer, size).
template <typename Query>
std::optional<std::string> QueryInto(uint32_t valueLen, int32_t* status, Query query) {
  DWORD size = 0;
  // A call with no buffer asks only for the value's size.
  bool sized = query(nullptr, &size) == ERROR_SUCCESS;
  // A size of 0 from the client means the value's own size, and when even the probe fails the
  // status becomes -1 and no data is returned.
  if (valueLen == 0) {
    if (!sized) {
      *status = kNoCall;
      return std::nullopt;
    }
    valueLen = size;
  }
  // The buffer is never larger than the value (a larger size the client
  // asks for gives the same answer), and its real size is what the call gets.
  DWORD room = valueLen + 1;
  // For example, size 20 with valueLen 0 gives room min(21, 20) = 20, which succeeds, while
  // valueLen 5 gives room 6, too small, and Windows fails with no data.
  room = sized ? std::min(room, size) : std::min<DWORD>(room, 1);
  std::string data(std::max<DWORD>(room, 1), '\0');
  *status = query(reinterpret_cast<BYTE*>(data.data()), &room);
  if (*status != ERROR_SUCCESS) return std::nullopt;
  // The data is trimmed to the byte count the call returned.
  data.resize(room);
  return data;
}

Reply QueryValue(util::BufferReader& r) {
  uint32_t key = 0, valueLen = 0;
  std::string sub;
  if (!r.GetULong(&key) || !r.GetString(&sub) || !r.GetULong(&valueLen)) return EmptyBinary();
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKeyName:'%s', valueLen:%u", key, sub.c_str(), valueLen);
  if (key == 0) return Binary(kNoCall);
  std::string ansiSub = Ansi(sub);
  int32_t status = kNoCall;
  auto data = QueryInto(valueLen, &status, [&](BYTE* buffer, DWORD* size) {
    // RegQueryValueA counts in LONG, so the size is converted in and out around the call.
    LONG n = static_cast<LONG>(*size);
    LSTATUS rc = RegQueryValueA(key, ansiSub.c_str(), reinterpret_cast<char*>(buffer), &n);
    *size = static_cast<DWORD>(n);
    return rc;
  });
  // QUERY VALUE's reply carries no type, only status and data.
  return Binary(status, std::nullopt, data);
}

Reply QueryValueEx(util::BufferReader& r) {
  uint32_t key = 0, valueLen = 0;
  std::string name;
  if (!r.GetULong(&key) || !r.GetString(&name) || !r.GetULong(&valueLen)) return EmptyBinary();
  VNT_LOG_DEBUG("\tparameters - hKey:%u, valueName:'%s', valueLen:%u", key, name.c_str(), valueLen);
  // The flag is set before any reply exists, so the exit log hides the value.
  t_hideValues = NamesSecret(name);
  if (key == 0) return Binary(kNoCall);
  std::string ansiName = Ansi(name);
  int32_t status = kNoCall;
  DWORD type = 0;
  auto data = QueryInto(valueLen, &status, [&](BYTE* buffer, DWORD* size) {
    return RegQueryValueExA(key, ansiName.c_str(), nullptr, &type, buffer, size);
  });
  return Binary(status, type, data);
}

Reply SetValue(util::BufferReader& r) {
  uint32_t key = 0, type = 0;
  std::string sub, value;
  if (!r.GetULong(&key) || !r.GetString(&sub) || !r.GetULong(&type) || !r.GetLargeString(&value))
    return Text("{\"response\": -1}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, subKey:'%s', valueType:%u, value:'%s'", key, sub.c_str(), type,
                Loggable("", value).c_str());
  std::string text = Ansi(value);
  int32_t status = key == 0 ? kNoCall
                            : RegSetValueA(key, Ansi(sub).c_str(), type, text.c_str(), static_cast<DWORD>(text.size()));
  return Text(Format("{\"response\": %d}", status));
}

Reply SetValueEx(util::BufferReader& r) {
  uint32_t key = 0, type = 0;
  std::string name, value;
  if (!r.GetULong(&key) || !r.GetString(&name) || !r.GetULong(&type) || !r.GetLargeString(&value))
    return Text("{\"response\": -1}");
  VNT_LOG_DEBUG("\tparameters - hKey:%u, valueName:'%s', valueType:%u, value:'%s'", key, name.c_str(), type,
                Loggable(name, value).c_str());
  std::string text = Ansi(value);  // stored without a NUL, whatever the type
  int32_t status = key == 0 ? kNoCall
                            : RegSetValueExA(key, Ansi(name).c_str(), 0, type,
                                             reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
  return Text(Format("{\"response\": %d}", status));
}

// ---- methods 14-16 ----

// %NAME% references replaced from the environment; unknown ones stay.
std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Each pair of '%' marks one reference, and a lone '%' with no partner ends the loop so the
    // rest is copied as it is.
    size_t open = text.find('%', i);
    size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    // For example, "%HOME%/x" becomes HOME's value followed by "/x", and "%NOPE%" or an empty "%%"
    // is kept as written.
    out += value ? std::string(value) : text.substr(open, close - open + 1);
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

Reply GetSystemFolder(util::BufferReader& r) {
  std::string folder;
  if (!r.GetString(&folder)) return Text("{\"response\": false}");
  VNT_LOG_DEBUG("\tparameters - folderName:'%s'", folder.c_str());
  // The folders are written from the XDG user folders once per process, and
  // again when the key has gone.
  static std::once_flag seeded;
  // Shell Folders is written once per process, and again only if opening it fails below.
  std::call_once(seeded, [] { RegSeedShellFolders(); });
  const char16_t* shellFolders = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  HKEY key = 0;
  // A failed open seeds the folders and tries the open once more, and any failure on that path
  // answers false.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, shellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS &&
      (RegSeedShellFolders() != ERROR_SUCCESS ||
       RegOpenKeyExW(HKEY_CURRENT_USER, shellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS))
    return Text("{\"response\": false}");
  std::u16string name = Utf8ToWide(folder);
  DWORD type = 0, size = 0;
  std::string path;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // size is in bytes, and half of it plus one leaves room for a terminator.
    std::u16string wide(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(wide.data()), &size) ==
        ERROR_SUCCESS) {
      // Cut at the first NUL or at the returned size, whichever comes first.
      wide.resize(std::min<size_t>(size / 2, WideLength(wide.c_str())));
      path = WideToUtf8(wide);
      if (type == REG_EXPAND_SZ) path = ExpandEnvironment(path);
    }
  }
  RegCloseKey(key);
  // A missing value, a type that is not a string, a failed read or an empty path all answer false.
  if (path.empty()) return Text("{\"response\": false}");
  // The path is escaped by the JSON writer before it goes into the reply.
  return Text("{\"response\": {\"path\": " + Json(path) + "}}");
}

Reply ReadValue(util::BufferReader& r) {
  std::string path, name;
  if (!r.GetString(&path) || !r.GetString(&name)) return EmptyBinary();
  VNT_LOG_DEBUG("\tparameters - key_path:'%s', valueName:'%s'", path.c_str(), name.c_str());
  // A read of the secret hides both the parameters' values and the reply in the log.
  t_hideValues = NamesSecret(name);
  int32_t status = kNoCall;
  DWORD type = 0;
  auto data = RegReadValue(Ansi(path), Ansi(name), &status, &type);
  return Binary(status, type, data);
}

Reply WriteValue(util::BufferReader& r) {
  std::string path, name, value;
  uint32_t type = 0;
  if (!r.GetString(&path) || !r.GetString(&name) || !r.GetULong(&type) || !r.GetLargeString(&value))
    return Text("{\"response\": -1}");
  VNT_LOG_DEBUG("\tparameters - key_path:'%s', valueName:'%s', valueType:%u, value:'%s'", path.c_str(), name.c_str(),
                type, Loggable(name, value).c_str());
  // The status comes from RegWriteValue: -1 for an unsplittable path, otherwise the Windows
  // result.
  return Text(Format("{\"response\": %d}", RegWriteValue(Ansi(path), Ansi(name), type, Ansi(value))));
}

// Runs a method and sends its reply, logged with any secret hidden.
template <Reply (*Method)(util::BufferReader&)>
uint8_t* Run(Worker*, util::BufferReader* reader, uint32_t* length) {
  // The flag is thread_local and outlives requests on the same thread, so it has to be cleared
  // before each method runs.
  t_hideValues = false;
  Reply reply = Method(*reader);
  if (reply.binary) {
    // A binary reply is logged as hex unless the current key appears anywhere in its raw bytes.
    VNT_LOG_DEBUG("\texit - response:%s",
                  HoldsSecret(std::string_view(reinterpret_cast<const char*>(reply.bytes.data()), reply.bytes.size()))
                      ? "<hidden>"
                      : HexDump(reply.bytes.data(), reply.bytes.size()).c_str());
    return rurBinaryReply(reply.bytes, length);
  }
  VNT_LOG_DEBUG("\texit - response:'%s'", HoldsSecret(reply.text) ? "<hidden>" : reply.text.c_str());
  return rurTextReply(reply.text, length);
}

constexpr ServiceMethod kMethods[] = {
    {1, "REG|CLOSE KEY", Run<CloseKey>},
    {2, "REG|CREATE KEY", Run<CreateKey>},
    {3, "REG|CREATE KEY EX", Run<CreateKeyEx>},
    {4, "REG|DELETE KEY", Run<DeleteKey>},
    {5, "REG|DELETE VALUE", Run<DeleteValue>},
    {6, "REG|ENUM KEY", Run<EnumKey>},
    {7, "REG|ENUM VALUE", Run<EnumValue>},
    {8, "REG|OPEN KEY", Run<OpenKey>},
    {9, "REG|OPEN KEY EX", Run<OpenKeyEx>},
    {10, "REG|QUERY VALUE", Run<QueryValue>},
    {11, "REG|QUERY VALUE EX", Run<QueryValueEx>},
    {12, "REG|SET VALUE", Run<SetValue>},
    {13, "REG|SET VALUE EX", Run<SetValueEx>},
    {14, "REG|GET SYSTEM FOLDER", Run<GetSystemFolder>},
    {15, "REG|READ VALUE", Run<ReadValue>},
    {16, "REG|WRITE VALUE", Run<WriteValue>},
};

}  // namespace

int RegSplitRoot(std::string_view keyPath, HKEY* root, std::string* subKey) {
  // The root text is matched as a prefix in this order, so "HKEY_CURRENT\x" and an empty root in
  // "\x" both pick HKEY_CURRENT_CONFIG.
  static constexpr std::pair<std::string_view, HKEY> kRoots[] = {
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", HKEY_USERS},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
  size_t slash = keyPath.find('\\');
  // A path without a backslash has no sub-key part and is refused.
  if (slash == std::string_view::npos) return -1;
  std::string_view rootText = keyPath.substr(0, slash);
  for (const auto& [name, value] : kRoots) {
    // Over the length of the root text only, as strncmp does.
    if (rootText.size() <= name.size() && name.substr(0, rootText.size()) == rootText) {
      *root = value;
      *subKey = std::string(keyPath.substr(slash + 1));
      return 1;
    }
  }
  return -1;
}

std::optional<std::string> RegReadValue(std::string_view keyPath, std::string_view valueName, int32_t* status,
                                        DWORD* type) {
  *status = kNoCall;
  HKEY root = 0;
  std::string sub;
  if (RegSplitRoot(keyPath, &root, &sub) != 1) return std::nullopt;
  HKEY key = 0;
  *status = RegOpenKeyExA(root, sub.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (*status != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> data;
  DWORD size = 0;
  if (!valueName.empty()) {
    std::string name(valueName);
    *status = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size);
    if (*status == ERROR_SUCCESS) {
      data.emplace(size, '\0');
      *status = RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
    }
  } else {
    *type = REG_SZ;
    LONG n = 0;
    *status = RegQueryValueA(root, sub.c_str(), nullptr, &n);
    if (*status == ERROR_SUCCESS) {
      data.emplace(static_cast<size_t>(n), '\0');
      *status = RegQueryValueA(root, sub.c_str(), data->data(), &n);
      size = static_cast<DWORD>(n);
    }
  }
  if (*status != ERROR_SUCCESS) {
    data.reset();
  } else {
    // On success the data is trimmed to the size the final call returned, and on any failure no
    // data is returned.
    data->resize(size);
  }
  RegCloseKey(key);
  return data;
}

int32_t RegWriteValue(std::string_view keyPath, std::string_view valueName, DWORD type, std::string_view data) {
  // A type of 0xFFFFFFFF means REG_SZ.
  if (type == 0xFFFFFFFFu) type = REG_SZ;
  HKEY root = 0;
  std::string sub;
  if (RegSplitRoot(keyPath, &root, &sub) != 1) return kNoCall;
  HKEY key = 0;
  int32_t status = RegOpenKeyExA(root, sub.c_str(), 0, KEY_SET_VALUE, &key);
  // When the key cannot be opened for writing, it is created with create and set rights.
  if (status != ERROR_SUCCESS)
    status = RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                             nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::string text(data);
  if (!valueName.empty()) {
    status = RegSetValueExA(key, std::string(valueName).c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                            static_cast<DWORD>(text.size()));
  } else {
    // An empty value name writes the default value through the root and sub-key path rather than
    // through the handle that was opened.
    status = RegSetValueA(root, sub.c_str(), type, text.c_str(), static_cast<DWORD>(text.size()));
  }
  RegCloseKey(key);
  return status;
}

uint8_t* rurRegistryHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // Dispatch goes through the sixteen entries of kMethods.
  return rurRunMethod({kMethods, kMissingMethodAssertion}, worker, reader, length);
}
