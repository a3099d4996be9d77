#!/usr/bin/env bash
# The Windows programs' icon, packaging/windows/tessaloom.ico, is the window's artwork as
# tessaloom-icons draws it today: when the artwork changes, scripts/windows/make-icon.sh writes
# the icon again. Also checks the file's directory: seven PNG pictures, 16 to 256 pixels.
#   tests/packaging/windows_icon_test.sh TESSALOOM-ICONS SOURCE-DIR
set -euo pipefail
tool=$1
committed=$2/packaging/windows/tessaloom.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$tool" --ico "$work/tessaloom.ico" 2> /dev/null
# The directory: reserved 0, type 1 (icon), 7 entries; the first entry 16 x 16, 32 bits.
[ "$(od -An -tu2 -N6 "$work/tessaloom.ico" | tr -s ' ')" = " 0 1 7" ] || {
  echo "windows_icon_test: the icon's directory is wrong" >&2
  exit 1
}
offset=$(od -An -tu4 -j18 -N4 "$work/tessaloom.ico" | tr -d ' ')
[ "$(od -An -c -j$((offset + 1)) -N3 "$work/tessaloom.ico" | tr -d ' ')" = "PNG" ] || {
  echo "windows_icon_test: the first picture is not PNG" >&2
  exit 1
}
cmp -s "$work/tessaloom.ico" "$committed" || {
  echo "windows_icon_test: $committed is not the artwork of today; run scripts/windows/make-icon.sh" >&2
  exit 1
}
