#!/usr/bin/env bash
# The main job, offline: start the sandbox on a free port, collect one of its shops into a list
# file, generate the data package of that list, stop the sandbox, say where everything is.
set -euo pipefail
bin=${1:-build/release}
out=${TESSALOOM_DEMO_OUT:-$PWD/out/demo}
sandbox="$bin/src/sandbox/tessaloom-sandbox"
cli="$bin/src/cli/tessaloom-cli"

rm -rf "$out"
mkdir -p "$out/home/options" "$out/package"

# Settings of the demo: description pictures on (any host), failed pictures downloaded again
# and then removed, the 5.X layout. The file is GBK: "\xD5\xE6" is 真, "\xBC\xD9" is 假.
printf '[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\nfall=3\r\n[PR_INFO]\r\np_type=\xD5\xE6\r\nprice=110\r\nprice_num=2\r\nn_type=\xBC\xD9\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n' \
  > "$out/home/options/options.ini"

. "$(dirname "$0")/sandbox-lib.sh"
start_sandbox "$sandbox" "$out/sandbox.txt"
echo "demo: sandbox listening on http://127.0.0.1:$port"

endpoints=(--home "$out/home" "${endpoints[@]}")

echo "demo: collecting the shop http://shop1.localhost:$port/ ..."
"$cli" collect --mode shop --address "http://shop1.localhost:$port/" --out "$out/list.txt" \
  "${endpoints[@]}"

echo "demo: generating the package ..."
"$cli" generate --list "$out/list.txt" --out "$out/package/shop1.csv" \
  --log "$out/activity-log.txt" --remaining "$out/left.txt" "${endpoints[@]}"

echo
echo "demo: list file:      $out/list.txt ($(wc -l < "$out/list.txt") items)"
echo "demo: package:        $out/package/shop1.csv"
echo "demo: its pictures:   $out/package/shop1/ ($(find "$out/package/shop1" -type f | wc -l) files)"
echo "demo: activity log:   $out/activity-log.txt (GBK)"
