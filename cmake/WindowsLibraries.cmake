# The libraries of the Windows build, cross-built by scripts/windows.sh from Debian's source
# packages and found under TESSALOOM_WINDOWS_PREFIXES (see mingw-w64-x86_64.cmake). They take
# the names the Linux build gives the system's libraries, so that the targets link the same.
# Everything is linked statically: each program is one .exe.

# Static libraries only (the platform's default looks for DLL import libraries first).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# CURL::libcurl, with Schannel, nghttp2 and zlib behind it.
find_package(CURL CONFIG REQUIRED)
add_library(PkgConfig::CURL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)

find_path(PCRE2_INCLUDE_DIR pcre2.h REQUIRED)
find_library(PCRE2_LIBRARY pcre2-8 REQUIRED)
add_library(PkgConfig::PCRE2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::PCRE2 INTERFACE ${PCRE2_INCLUDE_DIR})
target_link_libraries(PkgConfig::PCRE2 INTERFACE ${PCRE2_LIBRARY})
target_compile_definitions(PkgConfig::PCRE2 INTERFACE PCRE2_STATIC)

# cpp-httplib, headers only, for the tests' own servers.
if(TESSALOOM_TESTS)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  target_include_directories(PkgConfig::HTTPLIB INTERFACE ${HTTPLIB_INCLUDE_DIR})
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)
endif()

# CLI11 is headers only, the same on every system: Debian's libcli11-dev, copied beside the
# build so that no other header of the build machine is on the include path.
if(NOT EXISTS /usr/include/CLI/CLI.hpp)
  message(FATAL_ERROR "CLI11's headers are missing (Debian's libcli11-dev)")
endif()
file(COPY /usr/include/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11/include)
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/cli11/include)

# Windows 10 calls; windows.h without its min and max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# The compiler's own libraries (libstdc++, libgcc, winpthread) inside the .exe.
add_link_options(-static)
