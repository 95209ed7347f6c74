// The program's log dropped, for targets that link the program's code: a
// parser that logs every refusal would drown the fuzzer's own output.
#pragma once

#include "fuzz_support.h"
#include "util/log.h"

namespace fuzz {

inline void QuietPrivateProcess() {
  PrivateProcess();
  util::SetLogLevel(util::kLogFatal);
  util::SetLogSink([](const util::LogRecord&) {});
}

}  // namespace fuzz
