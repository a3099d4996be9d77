# One place for compiler flags: every target links tessaloom_flags.
add_library(tessaloom_flags INTERFACE)
target_compile_options(tessaloom_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(TESSALOOM_WERROR)
  target_compile_options(tessaloom_flags INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12's optimiser warns of overlapping copies inside std::string that cannot happen
    # (GCC bug 105329): in optimised builds still shown, not an error.
    target_compile_options(tessaloom_flags INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>)
  endif()
endif()
if(TESSALOOM_SANITIZE)
  target_compile_options(tessaloom_flags INTERFACE
    -fsanitize=${TESSALOOM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(tessaloom_flags INTERFACE -fsanitize=${TESSALOOM_SANITIZE})
endif()

# The programs read pages and answers from the network: optimised builds are hardened with the
# flags Debian builds its packages with (dpkg-buildflags, hardening=+all): a stack protector,
# _FORTIFY_SOURCE=2, format-string checks, full RELRO and immediate binding, and the stack-clash
# and control-flow protection (Intel CET) that newer dpkg adds and hardening-check asks for (a
# program is marked CET-ready only where the C library's start files are too; not on Debian 12).
# Position independence (PIE) is the default of Debian's compilers, as dpkg-buildflags relies
# on (CMake's -fPIC for the core would cost it inlining). Not in sanitizer builds, whose own
# checks these would get in the way of (_FORTIFY_SOURCE hides calls from AddressSanitizer), nor
# in Debug builds, where _FORTIFY_SOURCE does nothing without -O. Linux only: the link flags are
# ELF's. TESSALOOM_HARDENED is a condition for generator expressions: 1 in hardened builds.
if(TESSALOOM_HARDENING AND NOT TESSALOOM_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TESSALOOM_HARDENED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
else()
  set(TESSALOOM_HARDENED 0)
endif()
set(hardening_options -fstack-protector-strong -fstack-clash-protection -Wformat
    -Werror=format-security -Wdate-time)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  list(APPEND hardening_options -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND hardening_options -mbranch-protection=standard)
endif()
target_compile_options(tessaloom_flags INTERFACE "$<${TESSALOOM_HARDENED}:${hardening_options}>")
target_compile_definitions(tessaloom_flags INTERFACE $<${TESSALOOM_HARDENED}:_FORTIFY_SOURCE=2>)
target_link_options(tessaloom_flags INTERFACE
  "$<${TESSALOOM_HARDENED}:LINKER:-z,relro;LINKER:-z,now>")
