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
