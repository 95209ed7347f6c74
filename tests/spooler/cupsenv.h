// A private cupsd (scripts/testenv/cupsd.sh) for the tests of one process:
// started before the first test, stopped by pid after the last. The
// process's CUPS_SERVER, CUPS_SERVERROOT and HOME point at it, LPDEST and
// PRINTER are cleared, so neither the host's scheduler nor its lpoptions
// take part.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vnttest {

class CupsEnvironment : public ::testing::Environment {
 public:
  // extraOption: passed to the script after the folder ("--no-default").
  explicit CupsEnvironment(std::string extraOption = {}) : _extraOption(std::move(extraOption)) {}

  void SetUp() override;
  void TearDown() override;

  static bool Ready() { return s_ready; }
  // The folder the capture backend writes jobs to.
  static const std::string& JobsDir() { return s_jobsDir; }
  // Runs a CUPS command-line tool against the private scheduler; its exit code.
  static int Run(const std::string& command);

 private:
  std::string _extraOption;
  std::string _dir;
  static inline bool s_ready = false;
  static inline std::string s_jobsDir;
};

// The queues the script makes.
inline constexpr char kOfficeQueue[] = "VntOffice";
inline constexpr char kRawQueue[] = "AlphaRaw";
inline constexpr char kLongQueueA[] =
    "VntQueueWithAVeryLongNameThatIsMuchLongerThanTheSeventyNineCharactersOfTheDeviceFieldAlpha";
inline constexpr char kLongQueueB[] =
    "VntQueueWithAVeryLongNameThatIsMuchLongerThanTheSeventyNineCharactersOfTheDeviceFieldBravo";

}  // namespace vnttest
