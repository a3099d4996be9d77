# One place for compiler flags: every target links tessaloom_flags.
add_library(tessaloom_flags INTERFACE)
target_compile_options(tessaloom_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(TESSALOOM_WERROR)
  target_compile_options(tessaloom_flags INTERFACE -Werror)
endif()
if(TESSALOOM_SANITIZE)
  target_compile_options(tessaloom_flags INTERFACE
    -fsanitize=${TESSALOOM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(tessaloom_flags INTERFACE -fsanitize=${TESSALOOM_SANITIZE})
endif()
