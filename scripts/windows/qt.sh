# Sourced by scripts/windows.sh after libraries.sh. Qt for the window, cross-built from
# Debian's qt6-base source package at exactly the version of the build machine's Qt, whose
# host tools (moc, rcc, uic from qt6-base-dev-tools) the cross build runs.
#
# Qt is built as DLLs (Qt6Core, Qt6Gui, Qt6Widgets and the windows platform plugin) that
# link the compiler's C++ runtime as DLLs too; tessaloom.exe links the same ones, so the
# process has a single C++ runtime. Only what the window uses is built: no network, SQL,
# D-Bus, OpenGL, printing, XML, test library, image format plugins, examples or tests.

# The version of the build machine's Qt (qt6-base-dev), the one qt6-base is built at.
host_qt_version() {
  dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null
}

recipe_qt6-base() {
  # Three mends of the windows plugin's source. Debian's source leaves out Wacom's wintab.h
  # (its licence forbids changes), which the plugin's Wintab tablet support includes: the
  # plugin goes without it (pens still come as Windows' pointer input). Its window asks
  # whether OpenGL is the software one where Qt picks OpenGL at run time, which stays on in
  # Qt's configuration without OpenGL: without OpenGL it is not. And it offers the DirectWrite
  # font database, which Qt's Gui builds only with Direct2D: the fonts come through GDI, the
  # plugin's default.
  local plugin=src/plugins/platforms/windows
  sed -i 's/CONDITION QT_FEATURE_tabletevent$/CONDITION FALSE/' $plugin/CMakeLists.txt &&
    sed -i 's/QT_CONFIG(tabletevent)/0/' $plugin/qwindowscontext.cpp &&
    sed -i '/include "qwindowstabletsupport.h"/d' $plugin/qwindowspointerhandler.cpp &&
    sed -i 's/QT_CONFIG(dynamicgl)/0/' $plugin/qwindowswindow.cpp &&
    sed -i 's/QT_CONFIG(directwrite3)/0/' $plugin/qwindowsintegration.cpp &&
    cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    -DFEATURE_androiddeployqt=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF &&
    cmake --build build -j "$jobs" &&
    cmake --install build
}
