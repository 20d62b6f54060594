#!/usr/bin/env bash
# Builds the module, the stand-in host and every test in a normal and an
# AddressSanitizer+UndefinedBehaviorSanitizer configuration, and runs all tests
# of both with CTest, after a bounded run of every fuzz harness (a clang build,
# fuzz/CMakeLists.txt). Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages g++ cmake ninja-build libgtest-dev googletest libbenchmark-dev \
  python3 python3-scipy python3-numpy python3-mpmath libpcg-cpp-dev librandom123-dev \
  clang libclang-rt-14-dev

jobs=$(nproc)
for config in release asan; do
  dir=build/test-$config
  extra=()
  [ "$config" = asan ] && extra=(-DVANTREL_SANITIZE=ON)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" > /dev/null
  cmake --build "$dir" -j "$jobs"
done
# The fuzz harnesses, each fuzzing for a few seconds from its seed corpus.
cmake -S . -B build/test-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build build/test-fuzz -j "$jobs"
status=0
ctest --test-dir build/test-fuzz -j "$jobs" --output-on-failure || status=1
ctest --test-dir build/test-release -j "$jobs" --output-on-failure || status=1
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/test-asan -j "$jobs" --output-on-failure || status=1
exit $status
