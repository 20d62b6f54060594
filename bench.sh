#!/usr/bin/env bash
# Builds and runs the speed benchmarks and prints one combined table:
#   - each engine's uniform draw beside its reference implementation (the C++
#     standard library, the reference PCG library, Random123);
#   - RAND of each keyword through rand_call at a cached call site, beside
#     the standard library's distribution on std::mt19937 (the engine of the
#     default MTHYBRID) and beside numpy's Generator(MT19937) and legacy
#     RandomState timed on the same machine (Debian's python3-numpy);
#   - the speed targets, met or missed.
# The RAND keywords and numpy are timed in BENCH_ROUNDS rounds (default 5) by
# bench/rounds.py: in each round every RAND benchmark runs on its own (the
# median of 3 repetitions), with numpy's same distribution timed right beside
# it (the median of 3 batches; which side goes first alternates from round to
# round), so that each ratio is taken between times a second or so apart; the
# table gives the medians over the rounds of the times and of the ratios
# within a round. The engines are timed once, in BENCH_REPETITIONS
# repetitions (default 5), beside their references.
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

echo "engines ..." >&2
"$dir/bench/bench_engines" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_min_time=0.2 \
  --benchmark_out_format=json --benchmark_out="$out/engines.json" "$@" > "$out/engines.txt"
# numpy's random generators use no BLAS; the OpenBLAS core settings of this
# machine are left out all the same, as for any numpy timing.
rounds=${BENCH_ROUNDS:-5}
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/rounds.py "$dir/bench/bench_rand" "$out" \
  "$rounds" --benchmark_repetitions=3 --benchmark_min_time=0.2 "$@"
files=()
for ((r = 1; r <= rounds; r++)); do files+=("$out/rand-$r.json" "$out/numpy-$r.json"); done
/usr/bin/python3 bench/bench_table.py "$out/engines.json" "${files[@]}" | tee "$out/table.txt"
