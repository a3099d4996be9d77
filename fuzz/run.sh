#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UBSan) and runs each for as long as asked.
#   fuzz/run.sh [seconds-per-target] [target...]      e.g. fuzz/run.sh 600 xml_load_query
#   fuzz/run.sh --smoke                                 every target 4 s from a fresh corpus
# Each target starts from its seed corpus and its regression inputs; what it adds to the corpus
# goes to build/fuzz-work/<target>/corpus, a fault's input to build/fuzz-work/<target>/.
# Keep a fault's input under fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

workroot=build/fuzz-work
if [ "${1:-}" = "--smoke" ]; then
  # The bounded run of test.sh: the seeds, the kept faults and a few seconds of mutation.
  seconds=4
  workroot=build/fuzz-smoke
  rm -rf "$workroot"
else
  seconds=${1:-60}
fi
shift || true
all=(xml_load_query list_file options_file listing_extract description_pictures gbk_text)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

# The longest input worth trying: pages and documents need room, the text helpers little.
max_len() {
  case "$1" in
    listing_extract|xml_load_query|description_pictures) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALOOM_FUZZ=ON -DTESSALOOM_GUI=OFF -DTESSALOOM_TESTS=OFF -DTESSALOOM_BENCH=OFF \
  -DTESSALOOM_SANITIZE=address,undefined >/dev/null
cmake --build build/fuzz -j "$(nproc 2>/dev/null || echo 2)" \
  --target "${targets[@]/%/_fuzz}"

status=0
for target in "${targets[@]}"; do
  work="$workroot/$target"
  mkdir -p "$work/corpus"
  seeds=("fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  echo "== $target: ${seconds}s"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build/fuzz/fuzz/${target}_fuzz" "$work/corpus" "${seeds[@]}" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$work/" 2>"$work/log"; then
    status=1
    echo "   FAULT: see $work/log and the input saved in $work/"
    grep -E -A12 'property failed|ERROR:|SUMMARY' "$work/log" | head -n 40 | sed 's/^/   /' || true
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|DONE|Done' "$work/log" |
    sed 's/^/   /' || true
done
exit $status
