# Sourced by scripts/windows.sh after libraries.sh and qt.sh: the window cross-built against
# the Qt of qt.sh, the folder of everything a Windows user gets, and from it the installer
# (NSIS, packaging/windows/installer.nsi) and the portable zip.

# The version of the programs, from the project's CMakeLists.txt.
project_version() {
  sed -n 's/^project(Tessaloom VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# build_programs QT-PREFIX: tessaloom.exe and tessaloom-cli.exe in build/windows/bin.
build_programs() {
  local qt=$1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTESSALOOM_WINDOWS_PREFIXES="$prefixes" -DTESSALOOM_GUI=ON -DTESSALOOM_BENCH=OFF \
    -DTESSALOOM_TESTS=OFF -DTESSALOOM_WERROR=ON -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQt6_DIR="$qt/lib/cmake/Qt6" > /dev/null
  cmake --build "$build" -j "$jobs" --target tessaloom tessaloom-cli
}

# stage_programs QT-PREFIX FOLDER: FOLDER made afresh with what is installed: the programs,
# Qt's DLLs, its windows platform plugin and Windows style, Qt's Chinese translations, the
# compiler's runtime DLLs, qt.conf, and the licences of everything in it.
stage_programs() {
  local qt=$1 stage=$2 gcc_dlls
  gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  rm -rf "$stage"
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations" "$stage/licenses"
  cp "$build/bin/tessaloom.exe" "$build/bin/tessaloom-cli.exe" "$stage/"
  cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
  cp "$gcc_dlls/libstdc++-6.dll" "$gcc_dlls/libgcc_s_seh-1.dll" \
    "/usr/$mingw_triple/lib/libwinpthread-1.dll" "$stage/"
  cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
  cp "$root/packaging/windows/qt.conf" "$stage/"
  x86_64-w64-mingw32-strip "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll
  # The licences: Tessaloom's, and those of Debian's packages the files come from.
  cp "$root/LICENSE" "$stage/licenses/Tessaloom.txt"
  local pair
  for pair in Qt:libqt6core6 curl:libcurl4 nghttp2:libnghttp2-14 PCRE2:libpcre2-8-0 \
    zlib:libz-mingw-w64 mingw-w64:mingw-w64-common GCC-runtime:gcc-mingw-w64-base; do
    if [ -e "/usr/share/doc/${pair#*:}/copyright" ]; then
      cp "/usr/share/doc/${pair#*:}/copyright" "$stage/licenses/${pair%%:*}.txt"
    else
      echo "windows: no /usr/share/doc/${pair#*:}/copyright for the licence of ${pair%%:*}" >&2
    fi
  done
  # Windows' own tools read these as text files.
  sed -i 's/$/\r/' "$stage"/licenses/*.txt "$stage/qt.conf"
}

# make_installer FOLDER VERSION OUTPUT: the NSIS installer of FOLDER's files.
make_installer() {
  local stage=$1 version=$2 out=$3 files size
  files=$(dirname "$stage")/installer-files.nsh
  {
    echo "; Written by scripts/windows/package.sh: each installed file, in its folder."
    echo '!ifdef INSTALL'
    local dir file windows_dir
    while IFS= read -r dir; do
      windows_dir=${dir:+\\${dir//\//\\}}
      echo "SetOutPath \"\$INSTDIR$windows_dir\""
      while IFS= read -r file; do
        echo "File \"$stage/${dir:+$dir/}$file\""
      done < <(find "$stage/$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    done < <(cd "$stage" && find . -type d -printf '%P\n' | LC_ALL=C sort)
    echo '!endif'
    echo '!ifdef UNINSTALL'
    (cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort) |
      sed 's|/|\\|g; s|^\(.*\)$|Delete "$INSTDIR\\\1"|'
    (cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) |
      sed 's|/|\\|g; s|^\(.*\)$|RMDir "$INSTDIR\\\1"|'
    echo '!endif'
  } > "$files"
  size=$(du -sk "$stage" | cut -f1)
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" \
    -DOUTFILE="$out" -DICON="$root/packaging/windows/tessaloom.ico" -DSIZE_KB="$size" \
    "$root/packaging/windows/installer.nsi"
}

# make_zip FOLDER OUTPUT: the portable zip, FOLDER's files in a folder of FOLDER's name.
make_zip() {
  local stage=$1 out=$2
  rm -f "$out"
  (cd "$(dirname "$stage")" && cmake -E tar cf "$out" --format=zip "$(basename "$stage")")
}
