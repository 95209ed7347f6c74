#!/usr/bin/env bash
# Installs every Debian package the project needs, only those that are
# missing. The lists are scripts/deps/*.txt, one package a line; a line
# "PACKAGE COMMAND" skips the package when COMMAND is already on the PATH
# (Node.js from another source brings its own npm, which conflicts with
# Debian's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

wanted=()
while read -r pkg cmd _; do
  [[ -n $pkg ]] || continue
  if [[ -n ${cmd:-} ]] && command -v "$cmd" >/dev/null 2>&1; then continue; fi
  wanted+=("$pkg")
done < <(cat "$here"/deps/*.txt | sed -e 's/#.*//' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: nothing missing"
  exit 0
fi

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
