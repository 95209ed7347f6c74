#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
#   build/release  all tests (unit, thread, system and end-to-end)
#   build/asan     unit tests (and a few system cases, label asan_system)
#                  under AddressSanitizer + UndefinedBehaviorSanitizer
#   build/tsan     thread tests under ThreadSanitizer
#   build/fuzz     the libFuzzer targets (clang), briefly
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
if [[ -f tests/e2e/package.json ]]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
fi

jobs=$(nproc)
status=0

bash scripts/build.sh build/release
ctest --test-dir build/release --output-on-failure -j"$jobs" || status=1

bash scripts/build.sh build/asan -DVNT_SANITIZE=address -DVNT_BUILD_PROGRAM=OFF -DVNT_TEST_LABELS=unit
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L 'unit|asan_system' --output-on-failure -j"$jobs" || status=1

bash scripts/build.sh build/tsan -DVNT_SANITIZE=thread -DVNT_BUILD_PROGRAM=OFF -DVNT_TEST_LABELS=tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -L tsan --output-on-failure -j"$jobs" --no-tests=ignore || status=1

# The fuzz targets: each over its corpus and reproducers, then a few seconds
# of new inputs (scripts/fuzz.sh with more seconds searches longer).
bash scripts/fuzz.sh 10 || status=1

exit $status
