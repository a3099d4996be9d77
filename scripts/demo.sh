#!/usr/bin/env bash
# The main job, offline: start the sandbox, collect a shop into a list, generate its package.
set -euo pipefail
bin=${1:-build/release}
echo "demo: built programs are in $bin; nothing more to run yet"
