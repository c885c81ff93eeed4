#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang and runs each for a
# fixed time, one after another, then reports executions and coverage.
#   FUZZ_SECONDS  seconds per target (default 45); 0 runs nothing, for a
#                 coverage report of the corpora as they are
#   FUZZ_TARGETS  names to run, blank-separated (default: every fuzz_*.cpp)
#   FUZZ_ARGS     further libFuzzer flags for every target (-fork=3 for a
#                 long campaign on three cores)
#   JOBS          build jobs
#   FUZZ_COVERAGE 1: afterwards, replay each corpus in a source-coverage build
#                 (build-fuzz-cov) and report the lines covered per file
# A target's optional tests/fuzz/fuzz_<name>.options holds its own flags (one
# line), tests/fuzz/fuzz_<name>.dict its dictionary; seeds are read from
# tests/fuzz/corpus/<name>/ and what a run finds is kept in
# build-fuzz/corpus/<name>/. Crashes go to build-fuzz/artifacts/<name>/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-45}
jobs=${JOBS:-2}

compiler=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then compiler=$(command -v "$c"); break; fi
done
if [ -z "$compiler" ]; then
  echo "fuzz: clang++ not found, no fuzz target built or run (tools/install-deps.sh fuzz installs it)" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" -DTOLVAN_FUZZ=ON >/dev/null || exit 1
fi
cmake --build "$build" -j "$jobs" || exit 1

names=${FUZZ_TARGETS:-$(for f in tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp | sed 's/^fuzz_//'; done)}
failed=0
summary=()
for name in $names; do
  [ "$seconds" = 0 ] && break
  program="$build/fuzz_$name"
  if [ ! -x "$program" ]; then echo "fuzz: no program for $name"; failed=1; continue; fi
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  log="$build/fuzz_$name.log"
  mkdir -p "$work" "$artifacts"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts")
  if [ -f "tests/fuzz/fuzz_$name.options" ]; then
    extra=()
    read -r -a extra < "tests/fuzz/fuzz_$name.options" || true
    args+=("${extra[@]}")
  fi
  [ -f "tests/fuzz/fuzz_$name.dict" ] && args+=(-dict="$root/tests/fuzz/fuzz_$name.dict")
  # shellcheck disable=SC2206
  args+=(${FUZZ_ARGS:-} "$work")
  [ -d "tests/fuzz/corpus/$name" ] && args+=("$root/tests/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$program" "${args[@]}" > "$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Under -fork=N the parent counts no units itself; its "#N: cov:" lines
  # count its jobs' executions.
  if [ "${runs:-0}" = 0 ]; then runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1); fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  edges=$(sed -n 's/.*Loaded 1 modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corpus=$(find "$work" -type f | wc -l)
  status=ok
  if [ $rc -ne 0 ]; then
    status=FAILED
    failed=1
    grep -E 'FUZZ CHECK FAILED|ERROR: |SUMMARY: |Test unit written' "$log" | head -20
    echo "fuzz: $name failed, the whole log is $log"
  fi
  summary+=("$(printf '%-10s %-6s %12s %8s %7s/%-7s %8s %7s' "$name" "$status" "${runs:-?}" "${rate:-?}" \
    "${cov:-?}" "${edges:-?}" "${ft:-?}" "$corpus")")
done

printf '\n%-10s %-6s %12s %8s %15s %8s %7s\n' target status executions "exec/s" "edges covered" features corpus
for line in "${summary[@]}"; do echo "$line"; done
if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  cov="$root/build-fuzz-cov"
  profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
  llvmcov=$(command -v llvm-cov-14 || command -v llvm-cov)
  if [ ! -f "$cov/CMakeCache.txt" ]; then
    cmake -S . -B "$cov" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" -DTOLVAN_FUZZ=ON \
      -DTOLVAN_FUZZ_COVERAGE=ON >/dev/null || exit 1
  fi
  cmake --build "$cov" -j "$jobs" >/dev/null || exit 1
  for name in $names; do
    inputs=("$build/corpus/$name")
    [ -d "tests/fuzz/corpus/$name" ] && inputs+=("$root/tests/fuzz/corpus/$name")
    rm -f "$cov/$name.profraw"
    LLVM_PROFILE_FILE="$cov/$name.profraw" "$cov/fuzz_$name" -runs=0 "${inputs[@]}" >/dev/null 2>&1
    "$profdata" merge -sparse "$cov/$name.profraw" -o "$cov/$name.profdata" || continue
    echo
    echo "coverage of $name (lines of the engine's files it reached):"
    "$llvmcov" report "$cov/fuzz_$name" -instr-profile="$cov/$name.profdata" 2>/dev/null |
      awk '$1 ~ /^(board|eval|search|uci|book|tablebase|platform|smp)\// && $10 != "0.00%" {
          printf "  %-32s %8s of %6s lines\n", $1, $10, $8 }'
  done
fi
bad=$(printf '%s\n' "${summary[@]}" | grep -c FAILED)
echo "fuzz: $(( ${#summary[@]} - bad )) passed, $bad failed"
exit $failed
