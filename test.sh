#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors, and runs
# every test:
# the whole suite under AddressSanitizer + UBSan, the threaded parts again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# Every C++ file in clang-format's layout.
./scripts/check_format.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALOOM_SANITIZE=address,undefined -DTESSALOOM_BENCH=OFF -DTESSALOOM_WERROR=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The fuzz targets (clang, AddressSanitizer + UBSan), briefly: seeds, kept faults, a few seconds.
fuzz/run.sh --smoke

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALOOM_SANITIZE=thread -DTESSALOOM_BENCH=OFF -DTESSALOOM_WERROR=ON
cmake --build build/tsan -j "$jobs"
# ThreadSanitizer needs the classic address-space layout on kernels with high mmap entropy.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  "${no_aslr[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(web|itemservice|listing|package|cli)$'
# The window with a run and a listing under way: its own data races still fail (see the file).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-qt.supp" \
  "${no_aslr[@]}" ctest --test-dir build/tsan --output-on-failure -R '^gui$'

# The benchmarks must keep building.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_TESTS=OFF -DTESSALOOM_WERROR=ON
cmake --build build/release -j "$jobs"
# Its Debian packages, hardened as Debian builds them.
tests/packaging/deb_test.sh build/release hardened
(cmake -S . -B build/release-fault -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_GUI=OFF -DTESSALOOM_BENCH=OFF >/dev/null; cmake --build build/release-fault -j "$jobs" --target tessaloom-fault-run tessaloom-cli; build/release-fault/tests/fault/tessaloom-fault-run --items 1000 --timeout 1 --cli build/release-fault/src/cli/tessaloom-cli)  # the full fault run, optimised
# The Windows core and command line: cross-built, their tests run under Wine, and the same
# package as the Linux command line's (scripts/windows.sh; its libraries are cached).
scripts/windows.sh test build/release
echo "test.sh: all tests passed"
