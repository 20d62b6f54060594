#!/usr/bin/env bash
# Builds what is missing and runs minihost, the stand-in host, on the module:
#   ./run.sh [minihost arguments]      (./run.sh --help for them)
# Without arguments it draws five normal variates from the seed 12345.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/ensure-packages.sh"
ensure_packages g++ cmake ninja-build

dir="$root/build/run"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF > /dev/null
fi
if ! log=$(cmake --build "$dir" --target minihost vantrel 2>&1); then
  echo "$log" >&2
  exit 1
fi
[ $# -eq 0 ] && set -- --rngseed 12345 --count 5 NORMAL
exec "$dir/minihost" "$@"
