#!/usr/bin/env bash
# Instructions per iteration of one benchmark, counted by callgrind: steadier than time on a
# busy machine, and the ratio of two counts compares an implementation with its reference.
#
#   bench/instructions.sh BUILD/bench/xml_bench 'BM_XmlDocumentLoad/reused:1'
#
# The filter must select one benchmark. It runs twice, for N1 and N2 iterations
# (TESSALOOM_BENCH_ITERATIONS), counting only inside the benchmark's function; the difference
# divided by N2 - N1 leaves the set-up outside the loop out. Only the benchmark function itself
# is named: a lambda inside it would match a looser name and toggle the count off while it runs.
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 BENCH_PROGRAM FILTER [N1 N2]" >&2
  exit 2
fi
if ! command -v valgrind >/dev/null; then
  echo "valgrind is needed (Debian: apt-get install valgrind)" >&2
  exit 2
fi
program=$1 filter=$2 n1=${3:-4} n2=${4:-20}
function=${filter%%/*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  TESSALOOM_BENCH_ITERATIONS=$1 valgrind --tool=callgrind --callgrind-out-file="$work/out.$1" \
    --toggle-collect="*${function}(benchmark::State&)" "$program" --benchmark_filter="^${filter}(/iterations:[0-9]+)?\$" \
    >"$work/log.$1" 2>&1 || { cat "$work/log.$1" >&2; exit 1; }
  if ! grep -q "^${filter}" "$work/log.$1"; then
    echo "no benchmark matched ${filter}" >&2
    exit 1
  fi
  if grep -q "ERROR OCCURRED" "$work/log.$1"; then
    grep "ERROR OCCURRED" "$work/log.$1" >&2
    exit 1
  fi
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out.$1"
}

first=$(count "$n1")
second=$(count "$n2")
echo "$filter $(( (second - first) / (n2 - n1) )) instructions per iteration"
