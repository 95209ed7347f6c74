#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets (build/fuzz,
# clang-14, VNT_FUZZ=ON), then runs each target over its seed corpus and its
# reproducers and fuzzes it for SECONDS more (default 10, what CI runs; give
# 600 or more for a real search). New interesting inputs go to
# build/fuzz/corpus/<target>, crashes to build/fuzz/findings/<target>; copy a
# crash into tests/fuzz/<target>/reproducers once its fault is mended.
# Fails when any target crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
shift || true

mkdir -p build/fuzz
if ! CC=clang-14 CXX=clang++-14 VNT_TARGET=vnt_fuzz bash scripts/build.sh build/fuzz -DVNT_FUZZ=ON \
    >build/fuzz/build.log 2>&1; then
  grep -E -A5 'error|Error' build/fuzz/build.log | head -80
  echo "fuzz.sh: the build failed (build/fuzz/build.log)"
  exit 1
fi

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in build/fuzz/fuzz/*_fuzz; do targets+=("$(basename "${f%_fuzz}")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  seeds=tests/fuzz/$t
  work=build/fuzz/corpus/$t
  findings=build/fuzz/findings/$t
  mkdir -p "$work" "$findings"
  # The first folder takes the new inputs; the committed ones are only read.
  inputs=("$work")
  for d in "$seeds/corpus" "$seeds/reproducers"; do [[ -d $d ]] && inputs+=("$d"); done
  echo "== $t: corpus, reproducers, then ${seconds}s"
  if ! build/fuzz/fuzz/${t}_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" >"build/fuzz/$t.log" 2>&1; then
    status=1
    tail -60 "build/fuzz/$t.log"
    echo "== $t FAILED (log: build/fuzz/$t.log, input in $findings)"
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build/fuzz/$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
