# Sourced by the scripts that talk to the sandbox. start_sandbox SANDBOX-PROGRAM LOG-FILE
# [OPTION...] starts it on a free port (with the options given), stops it when the script
# exits, and sets `port` and `endpoints` (the endpoint options that point every program at it).
start_sandbox() {
  local program=$1 log=$2
  "$program" --port 0 --latency-ms 5 "${@:3}" > "$log" 2>&1 &
  sandbox_pid=$!
  trap 'kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true' EXIT
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\).*#\1#p' "$log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the sandbox did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  local p=127.0.0.1:$port
  endpoints=(--config-base "http://$p" --gateway-host "$p" --proxy-host "$p" --item-host "$p"
    --mall-host "$p")
}
