# Cross-building for 64-bit Windows (10 and later) with Debian's mingw-w64, POSIX threads.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTESSALOOM_WINDOWS_PREFIXES="<library prefix>;<library prefix>" ...
# The libraries cross-built by scripts/windows.sh are found under the prefixes named, and
# nowhere on the build machine; the programs built run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tessaloom_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tessaloom_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tessaloom_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tessaloom_mingw}-windres)

# Passed on to the compile checks that CMake makes in scratch projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALOOM_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${tessaloom_mingw} ${TESSALOOM_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
