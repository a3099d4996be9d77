#!/usr/bin/env bash
# The Windows installer and window under Wine on Xvfb, against the Linux sandbox: installs
# silently (/S) for the current user, starts the installed tessaloom.exe, adds a sandbox shop
# (店铺采集), generates its package, takes a screenshot, then uninstalls silently and checks
# that exactly what was installed is gone and the package the window wrote is still there.
#   scripts/windows/window.sh SETUP-EXE LINUX-BUILD-DIR SCREENSHOT.png
# Wine runs in its own prefix, ~/.cache/tessaloom-windows/wine-window (TESSALOOM_WINE_WINDOW
# moves it). The sandbox's log, a picture of the screen at each step and, when something
# fails, of the screen then go to the folder "window" beside SETUP-EXE.
set -euo pipefail
if [ -z "${TESSALOOM_WINDOW_XVFB:-}" ]; then
  exec env TESSALOOM_WINDOW_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
setup=$(realpath "$1")
linux=$2
shot=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(dirname "$setup")/window
rm -rf "$work"
mkdir -p "$work"

# Wine: its own prefix, without Mono and Gecko, and without menu entries or desktop files
# for the build machine (winemenubuilder).
export WINEPREFIX=${TESSALOOM_WINE_WINDOW:-$HOME/.cache/tessaloom-windows/wine-window}
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" LC_ALL=C.UTF-8

fail() {
  echo "window: FAILED: $*" >&2
  picture "$work/failed.png" || true
  echo "window: the screen then: $work/failed.png, the steps before: $work/step-*.png" >&2
  exit 1
}

# picture FILE: the screen as a PNG file (xwd, netpbm).
picture() {
  xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$1"
}

step_number=0
step() {
  echo "window: $*"
  step_number=$((step_number + 1))
  picture "$work/step-$step_number.png"
}

# wait_for SECONDS COMMAND...: COMMAND run every half second until it succeeds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" > /dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}

if [ ! -d "$WINEPREFIX" ]; then
  echo "window: making the Wine prefix $WINEPREFIX"
  wineboot -i > /dev/null 2>&1
  wineserver -w
fi
user_dir=$(winepath -u 'C:\users' 2> /dev/null)/$(whoami)
# Wine links the user's desktop to the build machine's home folder: a folder of its own.
if [ -L "$user_dir/Desktop" ]; then
  rm "$user_dir/Desktop"
  mkdir -p "$user_dir/Desktop"
fi
# Chinese text: Wine finds the build machine's fonts through fontconfig; the fonts Windows
# shows Chinese in are WenQuanYi Zen Hei (fonts-wqy-zenhei) here.
for family in "Microsoft YaHei" "SimSun" "NSimSun" "SimHei" "MS Shell Dlg" "MS Shell Dlg 2" \
  "Tahoma" "Segoe UI"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$family" /t REG_SZ \
    /d "WenQuanYi Zen Hei" /f > /dev/null 2>&1
done

install_dir="$user_dir/AppData/Local/Programs/Tessaloom"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
# What an earlier run left: uninstalled, then gone.
if [ -e "$install_dir/uninstall.exe" ]; then wine "$install_dir/uninstall.exe" /S || true; fi
wineserver -w
rm -rf "$install_dir"

step "installing silently: wine $(basename "$setup") /S"
wine "$setup" /S || fail "the installer ended with $?"
wineserver -w
for file in tessaloom.exe tessaloom-cli.exe uninstall.exe Qt6Widgets.dll platforms/qwindows.dll \
  translations/qtbase_zh_CN.qm; do
  [ -e "$install_dir/$file" ] || fail "the installer did not install $file"
done
[ -e "$start_menu/Tessaloom.lnk" ] || fail "no Start menu shortcut"
[ -e "$user_dir/Desktop/Tessaloom.lnk" ] || fail "no desktop shortcut"
installed=$(cd "$install_dir" && find . -type f | LC_ALL=C sort)

. "$root/scripts/sandbox-lib.sh"
# A small catalogue: the shop holds a few items.
start_sandbox "$linux/src/sandbox/tessaloom-sandbox" "$work/sandbox.txt" --items 40
wine "$install_dir/tessaloom.exe" "${endpoints[@]}" > /dev/null 2>&1 &
window_pid=$!
trap 'kill "$sandbox_pid" 2> /dev/null || true; wineserver -k 2> /dev/null || true' EXIT

# show_at NAME SECONDS X Y: waits up to SECONDS for a visible window whose name matches NAME,
# then moves it to X, Y (Wine without a window manager paints a new window once it is moved);
# its id goes to $found.
found=""
find_named() { found=$(xdotool search --onlyvisible --name "$1" | head -n 1) && [ -n "$found" ]; }
show_at() {
  wait_for "$2" find_named "$1" || return 1
  sleep 2
  xdotool windowmove "$found" "$3" "$4"
  sleep 2
}

show_at '^Tessaloom V' 120 0 0 || fail "the window did not open"
window=$found
step "the window is open"

# click X Y: a click at X, Y of the window's client area.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.7
}

click 247 32  # 店铺采集, the fourth button of the toolbar
step "shop page"
click 388 126  # the address box: its prompt goes on the first click
xdotool type --delay 30 "http://shop1.localhost:$port/"
xdotool key Return
step "adding the shop"
sleep 15
step "the shop is listed"
# 生成数据包, the first of the column of buttons at the right edge, beside the list.
width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
click $((width - 57)) 228
step "generating"

# The run ends with its summary, "复制完成！", set beside the window for the screenshot.
show_at '复制完成' 300 730 110 || fail "the run did not end"
# The screen's black beyond the windows is left out.
xwd -root -silent | xwdtopnm 2> /dev/null | pnmcrop -black -right -bottom 2> /dev/null |
  pnmtopng > "$shot"
echo "window: screenshot $shot"
package=$(find "$install_dir" -maxdepth 1 -name 'csv*.csv' | head -n 1)
[ -n "$package" ] || fail "no package in the program folder"
pictures=$(find "${package%.csv}" -type f 2> /dev/null | wc -l)
echo "window: package $(basename "$package"): $(stat -c %s "$package") bytes, $pictures pictures"

wineserver -k || true
{ wait "$window_pid"; } 2> /dev/null || true  # (bash tells of the killed program)
step "uninstalling silently"
wine "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with $?"
wineserver -w
sleep 2
while IFS= read -r file; do
  [ ! -e "$install_dir/$file" ] || fail "the uninstaller left $file"
done <<< "$installed"
[ ! -e "$install_dir/uninstall.exe" ] || fail "the uninstaller left itself"
[ -e "$package" ] || fail "the uninstaller removed the package"
[ ! -e "$start_menu/Tessaloom.lnk" ] || fail "the Start menu shortcut is left"
[ ! -e "$user_dir/Desktop/Tessaloom.lnk" ] || fail "the desktop shortcut is left"
echo "window: uninstalled; the program folder keeps $(cd "$install_dir" && find . -type f | wc -l) files the window wrote"
