#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds one build folder.
# VNT_JOBS sets the parallel compile jobs (default: one a core); VNT_TARGET
# builds that target only (default: all); ccache is used when it is
# installed, shared between checkouts of the same tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$root/$dir" -j"${VNT_JOBS:-$(nproc)}" ${VNT_TARGET:+--target "$VNT_TARGET"}
