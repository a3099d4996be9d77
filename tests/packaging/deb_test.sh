#!/usr/bin/env bash
# Builds the Debian packages from a build folder and checks them as Debian would: the three
# packages and what each holds, their dependencies (the command line's without Qt, cpp-httplib
# only for the sandbox), lintian, the manual pages, the desktop entry, the AppStream metadata
# and the icons; unpacked into a scratch root (dpkg -x), the programs run. With "hardened" (an
# optimised build without sanitizers) hardening-check must pass on every program; otherwise
# only their position independence is checked.
# usage: deb_test.sh BUILD_FOLDER [hardened]
set -euo pipefail

build=$1
hardened=${2:-}
source_folder=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

for tool in lintian hardening-check desktop-file-validate appstreamcli dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi

version=$(dpkg-parsechangelog -l "$source_folder/packaging/changelog" -S Version)
arch=$(dpkg --print-architecture)
declare -A program=([tessaloom]=tessaloom [tessaloom-cli]=tessaloom-cli
  [tessaloom-sandbox]=tessaloom-sandbox)
packages=(tessaloom tessaloom-cli tessaloom-sandbox)
debs=()
for package in "${packages[@]}"; do
  deb="$scratch/out/${package}_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$scratch/out")"
  debs+=("$deb")
  echo "== $package"
  dpkg-deb --field "$deb"
  [ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "$package: package name"
  [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] ||
    fail "$package: version, not the changelog's $version"
done

# What each program needs, and what it must not bring along.
depends() { dpkg-deb --field "$scratch/out/${1}_${version}_${arch}.deb" Depends; }
needs() {
  local package=$1 depends
  shift
  depends=$(depends "$package")
  for library in "$@"; do
    grep -q "$library" <<<"$depends" || fail "$package: Depends lacks $library: $depends"
  done
}
shuns() {
  local package=$1 depends
  shift
  depends=$(depends "$package")
  for library in "$@"; do
    ! grep -q "$library" <<<"$depends" || fail "$package: Depends names $library: $depends"
  done
}
needs tessaloom libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libpcre2-8-0
shuns tessaloom libcpp-httplib
needs tessaloom-cli libcurl4 libpcre2-8-0
shuns tessaloom-cli libqt6 libcpp-httplib
needs tessaloom-sandbox libcpp-httplib
shuns tessaloom-sandbox libqt6
# The command line installs on a machine without Qt: nothing that its dependencies need in
# turn is Qt or a display library (read from apt's lists, when they are there).
if apt-cache show libc6 >/dev/null 2>&1; then
  mapfile -t direct < <(depends tessaloom-cli | sed 's/([^)]*)//g; s/[,|]/\n/g' | tr -d ' ')
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${direct[@]}" | grep -v '^ ' | sort -u)
  ! grep -E '^(libqt|qt6|libx11|libxcb|libgl|libwayland)' <<<"$closure" ||
    fail "tessaloom-cli would bring the packages above"
  echo "tessaloom-cli needs $(wc -l <<<"$closure") packages, none of them Qt or a display's"
fi

# lintian: no error and no warning (information and experimental tags are shown).
if ! lintian -E --fail-on error,warning "${debs[@]}" >"$scratch/lintian.log" 2>&1; then
  cat "$scratch/lintian.log" >&2
  fail "lintian found errors or warnings"
fi
cat "$scratch/lintian.log"

root="$scratch/root"
for package in "${packages[@]}"; do
  deb="$scratch/out/${package}_${version}_${arch}.deb"
  dpkg -x "$deb" "$root"
  # Each program in its own package only.
  for other in "${packages[@]}"; do
    listed=$(dpkg-deb --contents "$deb" | grep -c "usr/bin/${program[$other]}\$" || true)
    if [ "$other" = "$package" ]; then want=1; else want=0; fi
    [ "$listed" = "$want" ] || fail "$package holds usr/bin/${program[$other]} $listed time(s)"
  done
  for document in copyright changelog.gz; do
    [ -f "$root/usr/share/doc/$package/$document" ] || fail "$package: no $document"
  done
  zcat "$root/usr/share/doc/$package/changelog.gz" | sed -n 1p | grep -q "^tessaloom ($version)" ||
    fail "$package: changelog"
done

# The programs run, each with its manual page: written from its own --help (the options are
# there, as typed), with the hand-kept sections, and without a complaint from man.
declare -A page_holds=(
  [tessaloom]='--config-base|--ca-file|--home'
  [tessaloom-cli]='tessaloom-cli collect|--mode|tessaloom-cli generate|--remaining|--overwrite'
  [tessaloom-sandbox]='--port|--error-share|--tls-cert')
for package in "${packages[@]}"; do
  name=${program[$package]}
  [ -x "$root/usr/bin/$name" ] || fail "no /usr/bin/$name"
  env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$name" --version | grep -qx "$name $version" ||
    fail "$name --version"
  page="$root/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "no manual page for $name"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.log")
  [ ! -s "$scratch/man.log" ] || fail "$name.1: $(cat "$scratch/man.log")"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -q "^$heading\$" <<<"$text" || fail "$name.1 has no $heading: $text"
  done
  IFS='|' read -r -a expected <<<"--help|--version|${page_holds[$package]}"
  for wanted in "${expected[@]}"; do
    grep -qF -- "$wanted" <<<"$text" || fail "$name.1 lacks $wanted: $text"
  done
done

# Hardened as Debian's own packages: stack protector, _FORTIFY_SOURCE, RELRO, immediate
# binding, PIE, stack-clash protection, and control-flow protection where the toolchain can
# mark a program so: only when the C library's start files carry the mark too (Debian 12's
# do not, and the linker then leaves it off whatever the compiler did).
cet=()
if ! readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'IBT'; then
  cet=(--nocfprotection)
fi
for package in "${packages[@]}"; do
  binary="$root/usr/bin/${program[$package]}"
  if [ "$hardened" = hardened ]; then
    hardening-check "${cet[@]}" "$binary" || fail "${program[$package]} is not hardened"
  else
    hardening-check --nofortify --nostackprotector --norelro --nobindnow --nocfprotection \
      "$binary" ||
      fail "${program[$package]} is no PIE"
  fi
done
[ "$hardened" = hardened ] ||
  echo "deb_test: not a hardened build (sanitizers or Debug): only PIE was checked"

entry="$root/usr/share/applications/tessaloom.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry"
for line in 'Name=Tessaloom' 'Exec=tessaloom' 'Icon=tessaloom' 'Categories=Office;'; do
  grep -qx "$line" "$entry" || fail "desktop entry lacks $line"
done
for key in 'Name[zh_CN]' 'GenericName[zh_CN]' 'Comment[zh_CN]' 'Keywords' 'Keywords[zh_CN]'; do
  awk -v key="$key=" 'index($0, key) == 1 && length($0) > length(key) {found = 1}
    END {exit !found}' "$entry" || fail "desktop entry lacks $key"
done

metainfo="$root/usr/share/metainfo/org.tessaloom.Tessaloom.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata"
appstreamcli validate --no-net --strict "$metainfo" || fail "AppStream metadata"
# The metadata with the desktop entry and the icons it names, as a software centre reads them.
appstreamcli validate-tree --no-net --strict "$root" || fail "AppStream tree"
for element in '<summary xml:lang="zh_CN">' '<p xml:lang="zh_CN">' '<caption xml:lang="zh_CN">' \
  '<content_rating type="oars-1.1"' '<launchable type="desktop-id">tessaloom.desktop<' \
  "<release version=\"$version\""; do
  grep -qF "$element" "$metainfo" || fail "AppStream metadata lacks $element"
done

for size in 16 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/tessaloom.png"
  [ -f "$icon" ] || fail "no ${size}-pixel icon"
  # The PNG signature, then the IHDR chunk's width and height (big-endian, bytes 16..23).
  [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$icon is ${width}x${height}"
done
echo "deb_test: ${packages[*]} $version are whole"
