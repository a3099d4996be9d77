#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need,
# and only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libpcre2-dev libssl-dev libcpp-httplib-dev ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libcli11-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth fonts-noto-cjk
  help2man lintian devscripts desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# nginx with its echo module, the HTTP/2 server of the tests and benchmarks: Debian's packages
# (nginx-light's binary and module) unpacked into a cache folder, never installed, so that no
# web server starts with the machine; the tests run it on loopback with a folder of their own.
nginx_root="${XDG_CACHE_HOME:-$HOME/.cache}/tessaloom-tools/nginx"
if [ -x "$nginx_root/usr/sbin/nginx" ] &&
  [ -f "$nginx_root/usr/lib/nginx/modules/ngx_http_echo_module.so" ] &&
  "$nginx_root/usr/sbin/nginx" -v 2>/dev/null; then
  exit 0
fi
echo "setup: unpacking nginx and its echo module into $nginx_root"
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
apt_options=()
# As root apt downloads as its own user, who cannot write into the private folder.
if [ "$(id -u)" -eq 0 ]; then apt_options=(-o APT::Sandbox::User=root); fi
fetch() { (cd "$download" && apt-get download -qq "${apt_options[@]}" nginx libnginx-mod-http-echo); }
# Without them only the tests and the benchmark on nginx are skipped: no failure offline.
if ! fetch && ! { "${sudo_cmd[@]}" apt-get update -qq && fetch; }; then
  echo "setup: could not download nginx; the tests on nginx will be skipped" >&2
  exit 0
fi
rm -rf "$nginx_root.new"
mkdir -p "$nginx_root.new"
for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$nginx_root.new"; done
"$nginx_root.new/usr/sbin/nginx" -v 2>/dev/null
rm -rf "$nginx_root"
mv "$nginx_root.new" "$nginx_root"
