/*
 * Gives each printer name, in list order, a device name that fits the 79-character field. Short
 * names pass through unchanged. A long name is cut and gets the first "~N" suffix that no other
 * name in the list uses, compared without ASCII case.
 */
#include "platform/spooler/devicenames.h"

#include <strings.h>

namespace win {

namespace {

constexpr size_t kFieldChars = 79;  // the device field without its NUL
constexpr int kFirstNumber = 10;
constexpr int kLastNumber = 500;

bool FillsField(const std::string& name) { return name.size() >= kFieldChars; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::vector<std::string> rurPrinterDeviceNames(std::span<const std::string> names) {
  std::vector<std::string> devices;
  devices.reserve(names.size());
  // Taken: the names given so far, and the later names that stay as they are.
  auto taken = [&](const std::string& candidate) {
    for (const std::string& device : devices)
      if (SameName(device, candidate)) return true;
    for (size_t later = devices.size() + 1; later < names.size(); ++later)
      if (!FillsField(names[later]) && SameName(names[later], candidate)) return true;
    return false;
  };
  for (const std::string& name : names) {
    if (!FillsField(name)) {
      devices.push_back(name);
      continue;
    }
    std::string candidate;
    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
      std::string suffix = "~" + std::to_string(number);
      // For an 85-character name and "~10", 75 characters plus the suffix make 78.
      candidate = name.substr(0, kFieldChars - 1 - suffix.size()) + suffix;
      if (!taken(candidate)) break;
    }
    devices.push_back(std::move(candidate));
  }
  return devices;
}

}  // namespace win
