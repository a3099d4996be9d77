# Writes a program's manual page from its own --help and --version (help2man), with the
# hand-kept sections of INCLUDE (exit status, examples), compressed as Debian keeps them.
# Each of SUBCOMMANDS (comma-separated) adds its --help under COMMANDS.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DSUMMARY=... -DINCLUDE=... [-DSUBCOMMANDS=a,b]
#         -DOUTPUT=name.1.gz -P ManPage.cmake
get_filename_component(name ${PROGRAM} NAME)
set(page ${OUTPUT}.tmp)

# The options of each subcommand, kept as --help prints them.
set(commands_include ${OUTPUT}.commands.h2m)
set(commands "")
string(REPLACE "," ";" SUBCOMMANDS "${SUBCOMMANDS}")
foreach(command IN LISTS SUBCOMMANDS)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} ${command} --help failed: ${result}")
  endif()
  # roff: a backslash is \e, a line starting with . or ' is no request, - is a hyphen-minus.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(REPLACE "-" "\\-" title "${name} ${command}")
  string(APPEND commands ".SS \"${title}\"\n.nf\n${help}.fi\n")
endforeach()
# The commands come before the hand-kept sections that are not help2man's own (exit status).
set(include_options "")
if(commands)
  file(WRITE ${commands_include} "[COMMANDS]\n${commands}")
  list(APPEND include_options --include=${commands_include})
endif()
list(APPEND include_options --include=${INCLUDE})

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${SUMMARY} ${include_options}
          --output=${page} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man ${name} failed: ${result}")
endif()
# help2man dates the page by the run; SOURCE_DATE_EPOCH, when set, makes it reproducible.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed: ${result}")
endif()
file(RENAME ${page}.gz ${OUTPUT})
file(REMOVE ${commands_include})
