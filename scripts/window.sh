#!/usr/bin/env bash
# Opens the desktop window against the local sandbox: starts the sandbox on a free port, runs
# tessaloom with its endpoints and a program folder of its own, stops the sandbox afterwards.
#   scripts/window.sh [BUILD-DIR]       (default build/release, as ./run.sh builds it)
set -euo pipefail
bin=${1:-build/release}
out=${TESSALOOM_WINDOW_OUT:-$PWD/out/window}
mkdir -p "$out/home"

"$bin/src/sandbox/tessaloom-sandbox" --port 0 --latency-ms 5 > "$out/sandbox.txt" 2>&1 &
sandbox_pid=$!
trap 'kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\).*#\1#p' "$out/sandbox.txt" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "window: the sandbox did not start:" >&2
  cat "$out/sandbox.txt" >&2
  exit 1
fi
echo "window: sandbox on http://127.0.0.1:$port; try the shop http://shop1.localhost:$port/"
P=127.0.0.1:$port
"$bin/src/gui/tessaloom" --home "$out/home" --config-base "http://$P" --gateway-host "$P" \
  --proxy-host "$P" --item-host "$P" --mall-host "$P"
