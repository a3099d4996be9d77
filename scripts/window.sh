#!/usr/bin/env bash
# Opens the desktop window against the local sandbox: starts the sandbox on a free port, runs
# tessaloom with its endpoints and a program folder of its own, stops the sandbox afterwards.
#   scripts/window.sh [BUILD-DIR]       (default build/release, as ./run.sh builds it)
set -euo pipefail
bin=${1:-build/release}
out=${TESSALOOM_WINDOW_OUT:-$PWD/out/window}
mkdir -p "$out/home"

. "$(dirname "$0")/sandbox-lib.sh"
start_sandbox "$bin/src/sandbox/tessaloom-sandbox" "$out/sandbox.txt"
echo "window: sandbox on http://127.0.0.1:$port; try the shop http://shop1.localhost:$port/"
"$bin/src/gui/tessaloom" --home "$out/home" "${endpoints[@]}"
