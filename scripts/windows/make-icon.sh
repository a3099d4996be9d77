#!/usr/bin/env bash
# Writes packaging/windows/tessaloom.ico, the Windows programs' icon, from the artwork the
# window draws (tessaloom-icons --ico, sizes 16 to 256). The icon is kept in the repository,
# so that the command line's Windows build needs no Qt; run this when the artwork changes.
#   scripts/windows/make-icon.sh [LINUX-BUILD]   (default build/release, built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${1:-build/release}
if [ ! -x "$build/src/gui/tessaloom-icons" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_TESTS=OFF \
    -DTESSALOOM_BENCH=OFF > /dev/null
  cmake --build "$build" -j "$(nproc 2> /dev/null || echo 2)" --target tessaloom-icons
fi
QT_QPA_PLATFORM=offscreen "$build/src/gui/tessaloom-icons" --ico packaging/windows/tessaloom.ico
echo "make-icon: packaging/windows/tessaloom.ico ($(stat -c %s packaging/windows/tessaloom.ico) bytes)"
