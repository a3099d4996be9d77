#!/usr/bin/env bash
# The Windows command line writes the same package as the Linux one: both generate the same
# list with the same settings against one sandbox (the Linux one, on the loopback), the
# Windows program under Wine, and the two packages, CSV and every picture, must be equal byte
# for byte. The list the Windows program collects must equal the Linux one as well.
#   tests/windows/same_package_test.sh LINUX-BUILD-DIR WINDOWS-BIN-DIR [WORK-DIR]
set -euo pipefail
linux=$1
windows=$2
work=${3:-$(mktemp -d)}
sandbox="$linux/src/sandbox/tessaloom-sandbox"
linux_cli="$linux/src/cli/tessaloom-cli"
windows_cli="$windows/tessaloom-cli.exe"
# Wine reads the arguments and the file names as UTF-8; it does without Mono and Gecko.
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/tessaloom-windows/wine}

fail() {
  echo "same_package_test: FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
for side in linux windows; do
  mkdir -p "$work/$side/home/options"
  # Description pictures on, the price raised, the 5.X layout; GBK: "\xD5\xE6" is 真, "\xBC\xD9" 假.
  printf '[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\nfall=3\r\n[PR_INFO]\r\np_type=\xD5\xE6\r\nprice=110\r\nprice_num=2\r\nn_type=\xBC\xD9\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n' \
    > "$work/$side/home/options/options.ini"
done

. "$(dirname "$0")/../../scripts/sandbox-lib.sh"
start_sandbox "$sandbox" "$work/sandbox.txt"

version=$(wine "$windows_cli" --version 2>/dev/null | tr -d '\r')
[ "$version" = "$("$linux_cli" --version)" ] || fail "the version is '$version'"
echo "same_package_test: $version under $(wine --version)"

shop="http://shop1.localhost:$port/"
"$linux_cli" collect --mode shop --address "$shop" --out "$work/linux/list.txt" --quiet \
  --home "$work/linux/home" "${endpoints[@]}"
wine "$windows_cli" collect --mode shop --address "$shop" --out "$work/windows/list.txt" --quiet \
  --home "$work/windows/home" "${endpoints[@]}" 2>&1 | tr -d '\r' >&2
cmp "$work/linux/list.txt" "$work/windows/list.txt" || fail "the lists differ"

# Both generate the Linux list, into a folder named in Chinese (数据包).
folder=$(printf '\xe6\x95\xb0\xe6\x8d\xae\xe5\x8c\x85')
for side in linux windows; do
  cli=$linux_cli
  [ "$side" = windows ] && cli="wine $windows_cli"
  code=0
  $cli generate --list "$work/linux/list.txt" --out "$work/$side/$folder/shop1.csv" --quiet \
    --log "$work/$side/log.txt" --remaining "$work/$side/left.txt" --home "$work/$side/home" \
    "${endpoints[@]}" 2>&1 | tr -d '\r' >&2 || code=$?
  [ "$code" -eq 0 ] || fail "the $side program ended with $code"
done

pictures=$(find "$work/linux/$folder/shop1" -type f | wc -l)
[ "$pictures" -gt 0 ] || fail "the package has no pictures"
diff -r "$work/linux/$folder" "$work/windows/$folder" > "$work/differences.txt" ||
  fail "the packages differ: $(head -n 5 "$work/differences.txt")"
echo "same_package_test: the same package, $(wc -l < "$work/linux/list.txt") items and $pictures pictures"
echo "1 passed, 0 failed"
