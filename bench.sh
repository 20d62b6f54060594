#!/usr/bin/env bash
# Builds and runs the speed benchmarks and prints one combined table:
#   - each engine's uniform draw beside its reference implementation (the C++
#     standard library, the reference PCG library, Random123);
#   - RAND of each keyword through rand_call at a cached call site, beside
#     the standard library's distribution on std::mt19937 (the engine of the
#     default MTHYBRID) and beside numpy's Generator(MT19937) and legacy
#     RandomState timed on the same machine (Debian's python3-numpy);
#   - the speed targets, met or missed.
# Ratios are of medians over BENCH_REPETITIONS repetitions (default 5).
# Arguments go to both benchmark programs (e.g. --benchmark_filter=NORMAL).
# The programs' own output and the JSON files stay in build/bench/results.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-packages.sh
ensure_packages g++ cmake ninja-build libbenchmark-dev libpcg-cpp-dev librandom123-dev python3 python3-numpy

dir=build/bench
out=$dir/results
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$dir" --target bench_engines bench_rand > /dev/null
mkdir -p "$out"

# numpy's random generators use no BLAS; the OpenBLAS core settings of this
# machine are left out all the same, as for any numpy timing. numpy is timed
# before and after the RAND runs and the table takes its faster time, so that
# a busy machine does not favour RAND.
numpy_run() {
  echo "numpy ($1) ..." >&2
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/numpy_bench.py "$out/numpy-$1.json"
}
runs=(--benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_min_time=0.2 --benchmark_out_format=json)
echo "engines ..." >&2
"$dir/bench/bench_engines" "${runs[@]}" --benchmark_out="$out/engines.json" "$@" > "$out/engines.txt"
numpy_run before
echo "RAND keywords ..." >&2
"$dir/bench/bench_rand" "${runs[@]}" --benchmark_out="$out/rand.json" "$@" > "$out/rand.txt"
numpy_run after
/usr/bin/python3 bench/bench_table.py "$out/engines.json" "$out/rand.json" "$out/numpy-before.json" \
  "$out/numpy-after.json" | tee "$out/table.txt"
