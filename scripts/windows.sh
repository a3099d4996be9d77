#!/usr/bin/env bash
# The Windows build, cross-built here with Debian's mingw-w64 and run under Wine.
#   scripts/windows.sh [all]   build/windows/Tessaloom-<version>-setup.exe (NSIS, in Chinese)
#                              and Tessaloom-<version>-win64.zip: the window, its Qt and the CLI
#   scripts/windows.sh setup   the Debian packages and the deb-src entry it needs (as root or sudo)
#   scripts/windows.sh libs    the libraries, cross-built from Debian's source packages (cached)
#   scripts/windows.sh cli     build/windows/bin/tessaloom-cli.exe and what it needs
#   scripts/windows.sh test [LINUX-BUILD]
#                              the core's and the CLI's test programs under Wine, then the CLI
#                              against the Linux sandbox: the same package as the Linux CLI of
#                              LINUX-BUILD (default build/release) writes
#   scripts/windows.sh window [LINUX-BUILD]
#                              all, then the installer under Wine on Xvfb: installs silently,
#                              the installed window runs a sandbox shop, the screenshot
#                              docs/screenshots/windows-wine.png, the uninstaller
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
build=$root/build/windows

step_setup() {
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  # A deb-src entry beside each deb entry of the machine's Debian sources, same mirrors.
  local src=/etc/apt/sources.list.d/tessaloom-deb-src.sources updated=no
  if [ ! -e "$src" ] && [ -e /etc/apt/sources.list.d/debian.sources ]; then
    if ! grep -q '^Types:.*deb-src' /etc/apt/sources.list.d/debian.sources; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        "${sudo_cmd[@]}" tee "$src" > /dev/null
      "${sudo_cmd[@]}" apt-get update -qq
      updated=yes
    fi
  fi
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine wine64 dpkg-dev
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nsis xvfb xauth xdotool x11-apps netpbm
    fonts-wqy-zenhei)
  local missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "windows: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    [ "$updated" = yes ] || "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

step_libs() {
  . "$root/scripts/windows/libraries.sh"
  prefixes=""
  build_library nghttp2
  build_library curl
  build_library pcre2
  if [ "${1:-}" = tests ]; then
    build_library googletest
    build_library cpp-httplib
  fi
}

# Configures build/windows for the given targets and builds them.
build_targets() {
  local tests=$1
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTESSALOOM_WINDOWS_PREFIXES="$prefixes" -DTESSALOOM_GUI=OFF -DTESSALOOM_BENCH=OFF \
    -DTESSALOOM_TESTS="$tests" -DTESSALOOM_WERROR=ON -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" \
    > /dev/null
  cmake --build "$build" -j "$jobs" --target "$@"
}

step_cli() {
  step_libs
  build_targets OFF tessaloom-cli
  echo "windows: $build/bin/tessaloom-cli.exe"
}

# The window with its Qt, the installer and the zip.
step_all() {
  step_libs
  . "$root/scripts/windows/qt.sh"
  . "$root/scripts/windows/package.sh"
  build_library qt6-base "$(host_qt_version)"
  local qt=$prefix version
  version=$(project_version)
  build_programs "$qt"
  stage_programs "$qt" "$build/Tessaloom-$version-win64"
  make_installer "$build/Tessaloom-$version-win64" "$version" "$build/Tessaloom-$version-setup.exe"
  make_zip "$build/Tessaloom-$version-win64" "$build/Tessaloom-$version-win64.zip"
  echo "windows: $build/Tessaloom-$version-setup.exe ($(du -k "$build/Tessaloom-$version-setup.exe" | cut -f1) KiB)"
  echo "windows: $build/Tessaloom-$version-win64.zip ($(du -k "$build/Tessaloom-$version-win64.zip" | cut -f1) KiB)"
}

# Wine in a prefix of the build's own, without Mono and Gecko, quiet.
use_wine() {
  export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
}

step_test() {
  local linux=${1:-build/release} started=$SECONDS
  step_libs tests
  echo "windows: libraries ready in $((SECONDS - started)) s"
  started=$SECONDS
  build_targets ON tessaloom-cli tessaloom_support_tests tessaloom_app_tests tessaloom_web_tests \
    tessaloom_itemservice_tests tessaloom_listing_tests tessaloom_package_tests tessaloom_cli_tests
  echo "windows: programs and tests built in $((SECONDS - started)) s"
  started=$SECONDS
  use_wine
  wineboot --init > /dev/null 2>&1 || true
  echo "windows: Wine ready in $((SECONDS - started)) s"
  started=$SECONDS
  # ctest starts each test program through wine (the toolchain's emulator).
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
  echo "windows: test programs under Wine in $((SECONDS - started)) s"
  started=$SECONDS
  if [ ! -x "$linux/src/sandbox/tessaloom-sandbox" ] || [ ! -x "$linux/src/cli/tessaloom-cli" ]; then
    cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_GUI=OFF \
      -DTESSALOOM_TESTS=OFF -DTESSALOOM_BENCH=OFF > /dev/null
    cmake --build "$linux" -j "$jobs" --target tessaloom-sandbox tessaloom-cli
  fi
  tests/windows/same_package_test.sh "$linux" "$build/bin" "$build/same-package"
  echo "windows: the same package in $((SECONDS - started)) s"
  wineserver -w  # Wine's server ends a few seconds after its last program
}

step_window() {
  local linux=${1:-build/release}
  if [ ! -x "$linux/src/sandbox/tessaloom-sandbox" ]; then
    cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALOOM_TESTS=OFF \
      -DTESSALOOM_BENCH=OFF > /dev/null
    cmake --build "$linux" -j "$jobs" --target tessaloom-sandbox
  fi
  scripts/windows/window.sh "$build/Tessaloom-$(project_version)-setup.exe" "$linux" \
    docs/screenshots/windows-wine.png
}

case "${1:-all}" in
  all) step_setup && step_all ;;
  setup) step_setup ;;
  libs) step_setup && step_libs tests ;;
  cli) step_setup && step_cli ;;
  test) step_setup && step_test "${2:-}" ;;
  window) step_setup && step_all && step_window "${2:-}" ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
