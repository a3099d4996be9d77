# Sourced by scripts/windows.sh. Cross-builds the libraries the Windows programs link from
# Debian's source packages (apt-get source), each into its own folder of the cache,
#   ~/.cache/tessaloom-windows/<name>-<version>
# and again only when the source package's version or the recipe below changes.
# Every library is static: the programs are single .exe files.

windows_cache=${TESSALOOM_WINDOWS_CACHE:-$HOME/.cache/tessaloom-windows}
# The libraries are configured with a copy of the toolchain file in the cache: a build folder
# names its toolchain file by path, so an interrupted build goes on from any checkout, and
# one that is gone does not break it.
toolchain_file=$windows_cache/mingw-w64-x86_64.cmake
mkdir -p "$windows_cache/work"
if ! cmp -s "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain_file"; then
  cp "$root/cmake/mingw-w64-x86_64.cmake" "$toolchain_file"
fi
mingw_triple=x86_64-w64-mingw32

# The versions of a source package that the deb-src entries offer, newest first.
source_versions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -Vru
}

# What a library's configure checks find for this compiler, kept in
# scripts/windows/checks/<name>.cmake and handed to its CMake as presets (-C): each check
# compiles and links a scratch program, and curl's 130 and nghttp2's 70 took most of their
# build, minutes on a loaded machine, for answers that stay the same for one compiler and
# version. Checks a file does not name run as usual. With TESSALOOM_WINDOWS_NEW_CHECKS=1 the
# libraries are built without them and the files written anew from what their checks found.
checks_folder=$root/scripts/windows/checks
check_names='^(HAVE_[A-Za-z0-9_]+|SIZEOF_[A-Za-z0-9_]+|C_FLAG_[A-Za-z0-9_]+|CXX_FLAG_[A-Za-z0-9_]+|OPT[A-Za-z0-9_]+|USE_WINCRYPT):INTERNAL='

# write_checks NAME VERSION CMAKE-CACHE: the checks file of the library from its build.
write_checks() {
  {
    echo "# What the configure checks of $1 $2 find for $mingw_triple ($($mingw_triple-gcc-posix -dumpversion)),"
    echo "# written by scripts/windows/libraries.sh (TESSALOOM_WINDOWS_NEW_CHECKS=1)."
    grep -E "$check_names" "$3" | LC_ALL=C sort |
      sed -E 's/^([^:]+):INTERNAL=(.*)$/set(\1 "\2" CACHE INTERNAL "")/'
  } > "$checks_folder/$1.cmake"
}

# The recipes. Each runs in the unpacked source with $prefix the install folder, $prefixes
# the libraries built before it and $checks the presets of its checks (-C FILE, or nothing);
# its text is part of the cache key.
recipe_zlib() { :; }  # zlib is Debian's libz-mingw-w64-dev, not built here

recipe_nghttp2() {
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" "${checks[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DENABLE_HPACK_TOOLS=OFF -DENABLE_EXAMPLES=OFF -DWITH_LIBXML2=OFF \
    -DWITH_JEMALLOC=OFF -DENABLE_PYTHON_BINDINGS=OFF -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
    -DHAVE_CLOCK_GETTIME=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
  # (Debian's rate-limit patch reads the clock through a helper it leaves out where both
  # clock_gettime and GetTickCount64 exist, as with mingw-w64: GetTickCount64 alone then.
  # Python is for the bindings and tools, not the library; finding it took half a minute.)
  cmake --build build -j "$jobs"
  cmake --install build
}

recipe_curl() {
  # Schannel: Windows' own TLS and certificate store, so no OpenSSL on Windows.
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" "${checks[@]}" \
    -DTESSALOOM_WINDOWS_PREFIXES="$prefixes" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DZLIB_LIBRARY="/usr/$mingw_triple/lib/libz.a" \
    -DUSE_NGHTTP2=ON -DCURL_DISABLE_LDAP=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_FALLBACK=OFF \
    -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB
  cmake --build build -j "$jobs"
  cmake --install build
}

recipe_pcre2() {
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF \
    -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
  cmake --build build -j "$jobs"
  cmake --install build
}

recipe_googletest() {
  # GoogleTest without GoogleMock, which no test uses.
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=OFF
  cmake --build build -j "$jobs"
  cmake --install build
}

# recipe_key NAME VERSION: what the cached build must have been made from.
recipe_key() {
  {
    declare -f "recipe_$1"
    cat "$toolchain_file"
    echo "$2"
    if [ -e "$checks_folder/$1.cmake" ]; then cat "$checks_folder/$1.cmake"; fi
  } | sha256sum | cut -c1-16
}

recipe_cpp-httplib() {
  # Headers only, for the tests' own servers: Debian builds it as a library for Linux, its
  # source has the whole header.
  install -D -m 644 httplib.h "$prefix/include/httplib.h"
}

# build_library NAME [VERSION]: the library's prefix in the cache, built when missing or
# stale. Appends it to prefixes. The newest version is built whose source the archive still
# serves (a security update's source can be gone from the mirror before its index says so),
# or exactly VERSION when given.
build_library() {
  local name=$1 version key versions
  versions=${2:-$(source_versions "$name")}
  if [ -z "$versions" ]; then
    echo "windows: no source package $name (is the deb-src entry there? run scripts/windows.sh setup)" >&2
    exit 1
  fi
  local checks_file=$checks_folder/$name.cmake new_checks=${TESSALOOM_WINDOWS_NEW_CHECKS:-}
  checks=()
  if [ -z "$new_checks" ] && [ -e "$checks_file" ]; then checks=(-C "$checks_file"); fi
  for version in $versions; do
    key=$(recipe_key "$name" "$version")
    prefix=$windows_cache/$name-$version
    if [ -z "$new_checks" ] && [ "$(cat "$prefix/.recipe" 2>/dev/null)" = "$key" ]; then
      prefixes=${prefixes:+$prefixes;}$prefix
      return
    fi
    # An interrupted build goes on where it stopped (Qt's takes hours on a loaded machine):
    # the unpacked source and its build folder are kept, under the key, until it is done.
    local started=$SECONDS work=$windows_cache/work/$name-$key
    find "$windows_cache/work" -mindepth 1 -maxdepth 1 -name "$name-*" ! -name "$name-$key" \
      -exec rm -rf {} + 2> /dev/null || true
    if [ ! -e "$work/.unpacked" ]; then
      rm -rf "$work"
      mkdir -p "$work"
      if ! (cd "$work" && apt-get source -qq "$name=$version" > "$work/source.log" 2>&1); then
        echo "windows: the source of $name $version cannot be had, trying an older one" >&2
        continue
      fi
      touch "$work/.unpacked"
    fi
    echo "windows: building $name $version (from Debian's source package)"
    rm -rf "$prefix"
    local dir
    dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    # Started apart and waited for: a command on the left of "||" runs without errexit, and
    # a recipe's failing step must end it.
    (cd "$dir" && "recipe_$name") >> "$work/build.log" 2>&1 &
    wait $! || {
      tail -n 40 "$work/build.log" >&2
      echo "windows: building $name failed, the whole log is $work/build.log" >&2
      exit 1
    }
    if [ -n "$new_checks" ] && [ -e "$dir/build/CMakeCache.txt" ]; then
      write_checks "$name" "$version" "$dir/build/CMakeCache.txt"
      key=$(recipe_key "$name" "$version")
    fi
    echo "$key" > "$prefix/.recipe"
    rm -rf "$work"
    echo "windows: $name $version built in $((SECONDS - started)) s"
    prefixes=${prefixes:+$prefixes;}$prefix
    return
  done
  echo "windows: no source of $name could be had" >&2
  exit 1
}
