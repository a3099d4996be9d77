#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root (dpkg -x) and
# checks that the programs, the desktop entry and the icons are in place and the programs run.
# usage: deb_test.sh BUILD_FOLDER VERSION
set -euo pipefail

build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi
deb="$scratch/out/tessaloom_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$scratch/out")"

control=$(dpkg-deb --field "$deb")
echo "$control"
grep -q '^Package: tessaloom$' <<<"$control" || fail "package name"
grep -q "^Version: ${version}\$" <<<"$control" || fail "version"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libpcre2-8-0; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
for program in tessaloom tessaloom-cli tessaloom-sandbox; do
  [ -x "$root/usr/bin/$program" ] || fail "no /usr/bin/$program"
done
"$root/usr/bin/tessaloom-cli" --version | grep -qx "tessaloom-cli $version" || fail "cli --version"
"$root/usr/bin/tessaloom-sandbox" --version | grep -qx "tessaloom-sandbox $version" ||
  fail "sandbox --version"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tessaloom" --version |
  grep -qx "tessaloom $version" || fail "tessaloom --version"

entry="$root/usr/share/applications/tessaloom.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Name=Tessaloom' "$entry" || fail "entry name"
grep -qx 'Exec=tessaloom' "$entry" || fail "entry command"
grep -qx 'Icon=tessaloom' "$entry" || fail "entry icon"
grep -qE '^Categories=.*(Office|Network);' "$entry" || fail "entry category"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi

for size in 16 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/tessaloom.png"
  [ -f "$icon" ] || fail "no ${size}-pixel icon"
  # The PNG signature, then the IHDR chunk's width and height (big-endian, bytes 16..23).
  [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$icon is ${width}x${height}"
done
echo "deb_test: $(basename "$deb") is whole"
