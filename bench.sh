#!/usr/bin/env bash
# Builds and runs the engine benchmarks: each engine's uniform draw beside a
# standard-library generator with the same conversion, then the time ratios;
# then RAND of each distribution keyword through rand_call beside the standard
# library's distribution on std::mt19937, with its ratios.
# Arguments go to the benchmark program (e.g. --benchmark_filter=MT).
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages g++ cmake ninja-build libbenchmark-dev libpcg-cpp-dev

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$dir" --target bench_engines bench_rand
"$dir/bench/bench_engines" "$@"
"$dir/bench/bench_rand" "$@"
