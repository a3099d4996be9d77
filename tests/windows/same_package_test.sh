#!/usr/bin/env bash
# The Windows command line writes the same package as the Linux one: both generate the same
# list with the same settings against one sandbox (the Linux one, on the loopback), the
# Windows program under Wine, and the two packages, CSV and every picture, must be equal byte
# for byte. The list the Windows program collects must hold the same rows as the Linux one.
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
# Five listing threads add the pages' rows as the pages come: the same rows, in any order.
cmp <(LC_ALL=C sort "$work/linux/list.txt") <(LC_ALL=C sort "$work/windows/list.txt") ||
  fail "the lists differ"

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

# The workers write each row as its item is done, so rows come in any order, and a main
# picture's name is a digest of the moment it was named: both differ between any two runs, on
# one system too. So each row (a record of one or more lines: a line break inside quotes goes
# on) is compared with its main pictures' names numbered in the order they appear in it, the
# rows sorted, and the main pictures of the same place in the same row compared byte for byte.
# The descriptions name their pictures by the package's own folder, which is another folder
# for each program: "file:///tmp/.../shop1/TITLE/NAME" on Linux, and on Windows
# "file:///Z:\tmp\...\shop1\TITLE\NAME". The folder is left out, and the two Windows
# separators around the title become "/" (a GBK title can hold the byte of "\" inside a
# character, the name is ASCII).
records() {  # CSV OWN-FOLDER-ADDRESS: one line per row, "canonical row<TAB>its main pictures' names"
  local own
  own=$(printf '%s' "$2" | iconv -f UTF-8 -t GBK)
  # (awk -v would read the backslashes as escapes: the folder comes through the environment.)
  OWN=$own LC_ALL=C awk -v hex="$(printf '[0-9a-f]%.0s' $(seq 32))" '
    BEGIN { own = ENVIRON["OWN"] }
    function flush() { if (record != "") print record "\t" names; record = ""; names = ""; count = 0; delete id }
    { line = $0; out = ""
      while ((at = index(line, own)) > 0) {
        rest = substr(line, at + length(own))
        end = index(rest, "\"")
        if (end == 0) end = length(rest) + 1
        address = substr(rest, 1, end - 1)
        if (substr(address, 1, 1) == "\\") {
          last = 0
          for (i = length(address); i > 1; i--) if (substr(address, i, 1) == "\\") { last = i; break }
          if (last > 1) address = substr(address, 2, last - 2) "/" substr(address, last + 1)
          else address = substr(address, 2)
          address = "/" address
        }
        line = substr(line, 1, at - 1) "file://PACKAGE" address substr(rest, end)
      }
      quotes += gsub(/"/, "\"", line)
      while (match(line, hex)) {
        name = substr(line, RSTART, 32)
        if (!(name in id)) { id[name] = ++count; names = names " " name }
        out = out substr(line, 1, RSTART - 1) "PICTURE" id[name]
        line = substr(line, RSTART + 32)
      }
      record = record (record == "" ? "" : "\\n") out line
      if (quotes % 2 == 0) flush() }
    END { flush() }' "$1" | LC_ALL=C sort
}
for side in linux windows; do
  local_folder=file://$work/$side/$folder/shop1
  [ "$side" = windows ] && local_folder=file:///Z:$(printf '%s' "$work/$side/$folder/shop1" | tr / '\\')
  records "$work/$side/$folder/shop1.csv" "$local_folder" > "$work/$side/records.txt"
  cut -f1 "$work/$side/records.txt" > "$work/$side/rows.txt"
done
cmp "$work/linux/rows.txt" "$work/windows/rows.txt" || fail "the CSV files differ"
[ "$(wc -l < "$work/linux/rows.txt")" -gt "$(wc -l < "$work/linux/list.txt")" ] ||
  fail "the CSV holds fewer rows than items"
main=0
while read -r linux_name windows_name; do
  cmp "$work/linux/$folder/shop1/$linux_name.tbi" "$work/windows/$folder/shop1/$windows_name.tbi" ||
    fail "the main pictures $linux_name and $windows_name differ"
  main=$((main + 1))
done < <(paste -d ' ' <(cut -f2 "$work/linux/records.txt" | tr ' ' '\n' | sed '/^$/d') \
  <(cut -f2 "$work/windows/records.txt" | tr ' ' '\n' | sed '/^$/d'))
# Everything else (the CSV compared above), the description pictures in their folders, by name.
diff -r -x '*.tbi' -x shop1.csv "$work/linux/$folder" "$work/windows/$folder" > "$work/differences.txt" ||
  fail "the packages differ: $(head -n 5 "$work/differences.txt")"
[ "$(find "$work/windows/$folder/shop1" -type f | wc -l)" -eq "$pictures" ] ||
  fail "the Windows package has another number of pictures"
[ "$main" -eq "$(find "$work/linux/$folder/shop1" -maxdepth 1 -name '*.tbi' | wc -l)" ] ||
  fail "the CSV names $main main pictures, the folder holds others"
echo "same_package_test: the same package, $(wc -l < "$work/linux/list.txt") items, $pictures pictures ($main main pictures)"
echo "1 passed, 0 failed"
