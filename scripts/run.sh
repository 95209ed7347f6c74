#!/usr/bin/env bash
# Installs what is missing, builds, and starts VntDesktop. Without a display
# it starts a private Xvfb first and stops it when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build/release -DVNT_BUILD_TESTS=OFF

program=build/release/out/VntDesktop
if [[ ! -x $program ]]; then
  echo "run: $program was not built" >&2
  exit 1
fi

xvfb_pid=""
cleanup() { [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z ${DISPLAY:-} ]]; then
  # Xvfb picks a free display and writes its number once it is ready.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $display_file ]] && break
    sleep 0.1
  done
  display=$(head -n1 "$display_file")
  rm -f "$display_file"
  if [[ -z $display ]]; then
    echo "run: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=:$display
fi
status=0
"$program" "$@" || status=$?

# A plain start hands over to a copy of itself in the user's private copy
# folder and ends (status 255). The start worked when that copy runs; with our
# own X server, stay until the copy has ended too.
copies="${TMPDIR:-/tmp}"
copies="${copies%/}/vntdesktop-$(id -u)/vntDesktop_"
copy_runs() {
  local exe p
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [[ $exe == "$copies"* ]] && return 0
  done
  return 1
}
if copy_runs; then
  status=0
  if [[ -n $xvfb_pid ]]; then
    while copy_runs; do sleep 1; done
  fi
fi
exit "$status"
