#!/usr/bin/env bash
# A fuzzing campaign: every harness of fuzz/ at once, each in one libFuzzer
# process, for the given number of seconds, with fixed options (ASan+UBSan,
# a per-input time bound, a memory bound), then a leak pass: every input of
# the grown corpus run once more with leak detection (checking for leaks at
# every input would slow the fuzzing about twentyfold).
#
#   tools/checks/fuzz-campaign.sh SECONDS [WORKDIR]
#
# WORKDIR (default build/fuzz-campaign) keeps, per harness, the corpus the
# campaign grows (seeded from fuzz/corpus/<name> the first time, kept across
# campaigns, never the committed corpus), the inputs it found (artifacts/) and
# the fuzzer logs. A harness that stops on a finding is started again from its
# corpus for the time left, so one finding does not end its campaign.
# At the end it prints one line per harness: executions, executions per second,
# coverage (cov/ft of libFuzzer's last report), corpus size before and after,
# and the findings (crash/leak/timeout/oom inputs) with their files.
#
# Environment: FUZZ_BUILD (default build/fuzz-campaign/build), the clang build
# of the harnesses, configured and built here; FUZZ_JOBS (default 4) build jobs;
# FUZZ_HARNESSES (default all) names of the harnesses to run, blank-separated;
# FUZZ_TIMEOUT (default 30) seconds one input may take before it is a finding.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

seconds=${1:?usage: tools/checks/fuzz-campaign.sh SECONDS [WORKDIR]}
work=${2:-build/fuzz-campaign}
build=${FUZZ_BUILD:-build/fuzz-campaign/build}
case $seconds in '' | *[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2 ;; esac

# The fixed options of every run. The per-input bound is the one of the CTest
# fuzz runs (VANTREL_FUZZ_INPUT_TIMEOUT in fuzz/CMakeLists.txt), above the
# slowest valid inputs under the sanitizers; FUZZ_TIMEOUT overrides it.
options=(-timeout="${FUZZ_TIMEOUT:-30}" -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 -reload=60)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF > /dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" > /dev/null

names=()
if [ -n "${FUZZ_HARNESSES:-}" ]; then
  read -r -a names <<< "$FUZZ_HARNESSES"
else
  for src in fuzz/*_fuzz.cpp; do
    stem=$(basename "$src" .cpp)
    names+=("${stem%_fuzz}")
  done
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
build=$(cd "$build" && pwd)

# One harness for the whole time: runs libFuzzer again after every finding.
campaign() {
  local name=$1 dir=$work/$1
  local binary=$build/fuzz/fuzz_$name
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"
  rm -f "$dir"/logs/*
  if [ -z "$(ls -A "$dir/corpus")" ]; then
    cp "$root/fuzz/corpus/$name"/* "$dir/corpus/" 2> /dev/null || true
  fi
  ls "$dir/corpus" | wc -l > "$dir/corpus-before"
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  local end=$((SECONDS + seconds)) run=0 left
  while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
    run=$((run + 1))
    ASAN_OPTIONS=abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$binary" "${options[@]}" "${dict[@]}" -max_total_time="$left" \
      -detect_leaks=0 -artifact_prefix="$dir/artifacts/" "$dir/corpus" > "$dir/logs/run-$run.log" 2>&1 || true
    # A run that ends early without a finding (a broken build, say) is not retried.
    grep -q 'Test unit written to' "$dir/logs/run-$run.log" || break
  done
  # The leak pass: -runs=0 runs the corpus alone, each input checked.
  ASAN_OPTIONS=abort_on_error=0 "$binary" "${options[@]}" -detect_leaks=1 -runs=0 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" > "$dir/logs/leaks.log" 2>&1 || true
}

echo "fuzzing ${names[*]} for $seconds s each, all at once; work in $work"
pids=()
for name in "${names[@]}"; do
  campaign "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# Figures per harness, summed over its runs.
printf '%-14s %12s %9s %7s %7s %15s  %s\n' harness executions exec/s cov ft corpus findings
for name in "${names[@]}"; do
  dir=$work/$name
  execs=0 cov=- ft=-
  findings=()
  for log in "$dir"/logs/run-*.log "$dir/logs/leaks.log"; do
    [ -f "$log" ] || continue
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    line=$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
    if [ "$log" != "$dir/logs/leaks.log" ] && [ -n "$line" ]; then
      execs=$((execs + ${n:-0}))
      cov=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<< "$line")
      ft=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<< "$line")
    fi
    # The file names say the kind: crash-, leak-, timeout-, oom-, slow-unit-.
    while read -r file; do
      findings+=("$(basename "$file")")
    done < <(sed -n 's/.*Test unit written to //p' "$log")
  done
  # exec/s over the wall time of the campaign, restarts included.
  rate=$((execs / (seconds > 0 ? seconds : 1)))
  after=$(ls "$dir/corpus" | wc -l)
  before=$(cat "$dir/corpus-before")
  if [ ${#findings[@]} -eq 0 ]; then f=none; else f="${#findings[@]}: ${findings[*]}"; fi
  printf '%-14s %12s %9s %7s %7s %15s  %s\n' "$name" "$execs" "$rate" "$cov" "$ft" "$before -> $after" "$f"
done
