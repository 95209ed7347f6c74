// The printer keys of HKEY_LOCAL_MACHINE, read through the registry calls
// from a private cupsd: enumeration, the DsSpooler values the printer list
// reads, refused writes, and printers added or removed while handles are open.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "platform/codepage.h"
#include "platform/registry/computedkeys.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;

constexpr char kPrinters[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers";
constexpr char kProviders[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers";

// A key handle closed at the end of the scope.
struct Key {
  HKEY h = 0;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

std::string DsSpoolerPath(const std::string& printer) {
  char path[512];
  std::snprintf(path, sizeof(path), "%s\\%s\\%s", kPrinters, printer.c_str(), "DsSpooler");
  return path;
}

// Every sub-key name of an open key, by RegEnumKeyA from index 0 until 259.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  LSTATUS status;
  for (DWORD i = 0; (status = RegEnumKeyA(key, i, name, sizeof(name))) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
  return names;
}

// The printer's port and driver as the spooler reports them (level 2).
struct SpoolerView {
  std::string port, driver;
};
SpoolerView FromSpooler(const std::string& printer) {
  HANDLE32 h = 0;
  EXPECT_TRUE(OpenPrinterA(printer.c_str(), &h, nullptr)) << GetLastError();
  DWORD needed = 0;
  GetPrinterA(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetPrinterA(h, 2, buffer.data(), needed, &needed)) << GetLastError();
  ClosePrinter(h);
  auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  return {info->pPortName ? info->pPortName : "", info->pDriverName ? info->pDriverName : ""};
}

// Reads a text value into a buffer of `room` bytes (80: as the printer list
// reads the port).
LSTATUS ReadText(HKEY key, const char* name, DWORD* type, std::string* text, DWORD room = 80) {
  std::vector<char> buffer(room, '\x55');
  DWORD size = room;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
  if (status == ERROR_SUCCESS) *text = std::string(buffer.data(), strnlen(buffer.data(), size));
  return status;
}

TEST(PrinterKeys, EnumerateLikeWindows) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  Key printers;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_READ, &printers.h), ERROR_SUCCESS);
  std::vector<std::string> names = SubKeys(printers.h);
  // The registry's order: case-insensitive by name, not the default first.
  std::vector<std::string> expected = {vnttest::kRawQueue, vnttest::kLongQueueA, vnttest::kLongQueueB,
                                       vnttest::kOfficeQueue};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  DWORD subKeys = 0, maxSubKey = 0, values = 99;
  ASSERT_EQ(RegQueryInfoKeyA(printers.h, &subKeys, &maxSubKey, &values, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  EXPECT_EQ(maxSubKey, std::strlen(vnttest::kLongQueueA));
  EXPECT_EQ(values, 0u);

  // Down from the handle, as Windows walks it: printer key, then DsSpooler.
  Key printer;
  ASSERT_EQ(RegOpenKeyA(printers.h, "vntoffice", &printer.h), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(printer.h), std::vector<std::string>{"DsSpooler"});
  DWORD type = 0;
  std::string text;
  ASSERT_EQ(ReadText(printer.h, "Name", &type, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, vnttest::kOfficeQueue);
  Key dsSpooler;
  ASSERT_EQ(RegOpenKeyExA(printer.h, "DSSPOOLER\\", 0, KEY_QUERY_VALUE, &dsSpooler.h), ERROR_SUCCESS);
  // KEY_QUERY_VALUE alone does not enumerate sub-keys.
  char name[64];
  EXPECT_EQ(RegEnumKeyA(dsSpooler.h, 0, name, sizeof(name)), ERROR_ACCESS_DENIED);

  // Values in the provider's order, names and types as the printer list expects.
  std::vector<std::string> valueNames;
  char valueName[64];
  DWORD nameSize = sizeof(valueName), valueType = 0;
  for (DWORD i = 0; RegEnumValueA(dsSpooler.h, i, valueName, &(nameSize = sizeof(valueName)), nullptr, &valueType,
                                  nullptr, nullptr) == ERROR_SUCCESS;
       ++i) {
    valueNames.push_back(valueName);
    if (valueNames.back() == "portName") {
      EXPECT_EQ(valueType, REG_MULTI_SZ);
    }
  }
  ASSERT_GE(valueNames.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(valueNames.begin(), valueNames.begin() + 3),
            (std::vector<std::string>{"printerName", "portName", "driverName"}));

  // The print providers: no printer is reached through a print server.
  Key providers;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProviders, 0, KEY_READ, &providers.h), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(providers.h).empty());
}

// As the printer list reads it: the path joined with "%s\%s\%s", read
// access, "portName" into an 80-byte buffer, REG_SZ or REG_MULTI_SZ.
TEST(PrinterKeys, DsSpoolerReadsAsThePrinterList) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  for (const char* printer : {vnttest::kOfficeQueue, vnttest::kRawQueue, vnttest::kLongQueueB}) {
    SCOPED_TRACE(printer);
    SpoolerView spooler = FromSpooler(printer);
    Key key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DsSpoolerPath(printer).c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
    DWORD type = 0;
    std::string text;
    ASSERT_EQ(ReadText(key.h, "portName", &type, &text), ERROR_SUCCESS);
    EXPECT_TRUE(type == REG_SZ || type == REG_MULTI_SZ);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, spooler.port);
    ASSERT_EQ(ReadText(key.h, "printerName", &type, &text, 256), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(text, printer);
    ASSERT_EQ(ReadText(key.h, "driverName", &type, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, spooler.driver);
    // Value names compare without case, as the share lookup spells them.
    EXPECT_EQ(ReadText(key.h, "ShortServerName", &type, &text), ERROR_SUCCESS);
    EXPECT_FALSE(text.empty());
  }

  // The registry's size rules hold for computed values: the size query, the
  // multi-string with its double NUL, a short buffer (234), the W form.
  Key key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DsSpoolerPath(vnttest::kOfficeQueue).c_str(), 0, KEY_READ, &key.h),
            ERROR_SUCCESS);
  std::string port = FromSpooler(vnttest::kOfficeQueue).port;
  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExA(key.h, "portName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, port.size() + 2);
  BYTE small[4];
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueExA(key.h, "portName", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, port.size() + 2);
  std::u16string wide(64, u'\0');
  size = static_cast<DWORD>(wide.size() * sizeof(char16_t));
  ASSERT_EQ(RegQueryValueExW(key.h, u"PRINTERNAME", nullptr, &type, reinterpret_cast<LPBYTE>(wide.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(WideToUtf8(wide.c_str()), vnttest::kOfficeQueue);
  EXPECT_EQ(RegQueryValueExA(key.h, "noSuchValue", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// The keys above the printers exist whether or not the hive stores them, so
// the printers are found by walking down from HKEY_LOCAL_MACHINE.
TEST(PrinterKeys, WalkDownFromTheMachineRoot) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  HKEY key = HKEY_LOCAL_MACHINE;
  std::deque<Key> walked;  // elements stay in place
  for (const char* name : {"SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion", "Print", "Printers"}) {
    std::vector<std::string> names = SubKeys(key);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return strcasecmp(n.c_str(), name) == 0; }), 1)
        << name;
    walked.emplace_back();
    ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &walked.back().h), ERROR_SUCCESS) << name;
    key = walked.back().h;
  }
  EXPECT_EQ(SubKeys(key).size(), 4u);
  // Not stored, so read-only: keys are created from a stored key or the root.
  HKEY sub = 0;
  EXPECT_EQ(RegCreateKeyA(walked[4].h, "Monitors", &sub), ERROR_ACCESS_DENIED);
  std::string printPath = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Print";
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, printPath.c_str(), 0, KEY_WRITE, &sub), ERROR_ACCESS_DENIED);

  // Once the hive stores a key there, both show, and the stored key with the
  // way down below it cannot be deleted.
  Key monitors;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (printPath + "\\Monitors").c_str(), &monitors.h), ERROR_SUCCESS);
  Key stored;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, printPath.c_str(), 0, KEY_ALL_ACCESS, &stored.h), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(stored.h), (std::vector<std::string>{"Monitors", "Printers", "Providers"}));
  EXPECT_EQ(RegDeleteKeyA(stored.h, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(stored.h, "Monitors"), ERROR_SUCCESS);
  Key printers;
  EXPECT_EQ(RegOpenKeyExA(stored.h, "printers", 0, KEY_READ, &printers.h), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(printers.h).size(), 4u);
}

TEST(PrinterKeys, MissingKeysAnswerNotFound) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  const std::string missing[] = {
      DsSpoolerPath("NoSuchQueue"),
      std::string(kPrinters) + "\\" + vnttest::kOfficeQueue + "\\PrinterDriverData",
      DsSpoolerPath(vnttest::kOfficeQueue) + "\\Deeper",
      std::string(kProviders) + "\\LanMan Print Services\\Servers\\host\\Printers\\P\\DsSpooler",
  };
  for (const std::string& path : missing) {
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << path;
    EXPECT_EQ(key, 0u);
  }
}

TEST(PrinterKeys, WritesAreRefusedAndNothingIsStored) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  const std::string dsSpooler = DsSpoolerPath(vnttest::kOfficeQueue);
  HKEY opened = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, dsSpooler.c_str(), 0, KEY_SET_VALUE, &opened), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_ALL_ACCESS, &opened), ERROR_ACCESS_DENIED);
  EXPECT_EQ(opened, 0u);

  // Creating: a new key is refused, an existing one opens for reading only.
  DWORD disposition = 0;
  std::string newKey = std::string(kPrinters) + "\\NewPrinter";
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, newKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                            &disposition),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, newKey.c_str(), &opened), ERROR_ACCESS_DENIED);
  Key created;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, dsSpooler.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &created.h,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  Key key;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, dsSpooler.c_str(), &key.h), ERROR_SUCCESS);  // MAXIMUM_ALLOWED
  const char port[] = "LPT1:";
  EXPECT_EQ(RegSetValueExA(key.h, "portName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof(port)),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueA(key.h, "", REG_SZ, port, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key.h, "portName"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(key.h, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, dsSpooler.c_str()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kPrinters) + "\\Gone").c_str()), ERROR_ACCESS_DENIED);

  // Nothing of it reached the hive: without the provider the keys are not there.
  const reg::ComputedKeyProvider* provider = reg::MachineKeyProvider();
  ASSERT_NE(provider, nullptr);
  reg::SetMachineKeyProvider(nullptr);
  HKEY stored = 0;
  LSTATUS printers = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_READ, &stored);
  // A handle opened before answers as a deleted key.
  EXPECT_EQ(RegQueryValueExA(key.h, "portName", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  reg::SetMachineKeyProvider(provider);
  EXPECT_EQ(printers, ERROR_FILE_NOT_FOUND);
}

// The view is read at every call: a queue made with lpadmin shows on a
// handle opened before, and a removed queue's open key reads as deleted.
TEST(PrinterKeys, FollowsCupsWithoutRestart) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  const std::string queue = "AddedLater";
  const std::string uri = "capture:" + CupsEnvironment::JobsDir();
  Key printers;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_READ, &printers.h), ERROR_SUCCESS);
  auto listed = [&] {
    std::vector<std::string> names = SubKeys(printers.h);
    return std::find(names.begin(), names.end(), queue) != names.end();
  };
  ASSERT_FALSE(listed());

  ASSERT_EQ(CupsEnvironment::Run("lpadmin -p " + queue + " -E -v '" + uri + "' -D Later"), 0);
  EXPECT_TRUE(listed());
  Key key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DsSpoolerPath(queue).c_str(), 0, KEY_READ, &key.h), ERROR_SUCCESS);
  DWORD type = 0;
  std::string text;
  ASSERT_EQ(ReadText(key.h, "portName", &type, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, FromSpooler(queue).port);
  ASSERT_EQ(ReadText(key.h, "description", &type, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Later");

  ASSERT_EQ(CupsEnvironment::Run("lpadmin -x " + queue), 0);
  EXPECT_FALSE(listed());
  EXPECT_EQ(ReadText(key.h, "portName", &type, &text), ERROR_KEY_DELETED);
  HKEY reopened = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DsSpoolerPath(queue).c_str(), 0, KEY_READ, &reopened),
            ERROR_FILE_NOT_FOUND);
}

// libcups reads CUPS_SERVER once per thread: a new thread with another value
// talks to a scheduler that is not there. The printer keys fail with the
// spooler's error; the keys above them still open.
TEST(PrinterKeys, SchedulerAwayFailsTheReads) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  std::string saved = std::getenv("CUPS_SERVER");
  Key printers;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrinters, 0, KEY_READ, &printers.h), ERROR_SUCCESS);
  setenv("CUPS_SERVER", "/nonexistent/vnt/cups.sock", 1);
  LSTATUS open = 0, enumerate = 0, print = 1;
  std::thread([&] {
    HKEY key = 0;
    open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, DsSpoolerPath(vnttest::kOfficeQueue).c_str(), 0, KEY_READ, &key);
    char name[256];
    enumerate = RegEnumKeyA(printers.h, 0, name, sizeof(name));
    print = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Print", 0,
                          KEY_READ, &key);
    RegCloseKey(key);
  }).join();
  setenv("CUPS_SERVER", saved.c_str(), 1);
  EXPECT_EQ(open, static_cast<LSTATUS>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(enumerate, static_cast<LSTATUS>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(print, ERROR_SUCCESS);
}

}  // namespace

// Each run starts from an empty registry of its own: the tests check what the
// hive does not store.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char dir[] = "/tmp/vnt-regview.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("VNT_REGISTRY_DIR", dir, 1);
  RegResetStorage();
  ::testing::AddGlobalTestEnvironment(new CupsEnvironment());
  int result = RUN_ALL_TESTS();
  RegResetStorage();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
