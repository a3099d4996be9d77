#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job against the local sandbox.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"
exec ./scripts/demo.sh build/release
