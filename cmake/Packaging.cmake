# The Debian packages: `cmake --build BUILD --target package` writes three from one build,
#   tessaloom_<version>_amd64.deb          the window (Qt 6), its desktop entry, icon and
#                                          AppStream metadata
#   tessaloom-cli_<version>_amd64.deb      the command line, without Qt
#   tessaloom-sandbox_<version>_amd64.deb  the stand-in marketplace, the only one with cpp-httplib
# each with its program's manual page, the copyright file and the changelog. The programs carry
# the core themselves (it is a static library), so no package needs another; their
# dependencies are read from the programs' libraries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(TESSALOOM_MAINTAINER_ADDRESS packages@tessaloom.org)
set(TESSALOOM_MAINTAINER "The Tessaloom developers <${TESSALOOM_MAINTAINER_ADDRESS}>")
# Where the metadata's screenshots (docs/screenshots) are published.
set(TESSALOOM_SCREENSHOTS https://tessaloom.org/screenshots/${PROJECT_VERSION})
set(package_folder ${CMAKE_BINARY_DIR}/packaging)

# The newest changelog entry names and dates the release in the AppStream metadata.
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
foreach(field Version Timestamp)
  execute_process(
    COMMAND ${DPKG_PARSECHANGELOG} -l ${CMAKE_SOURCE_DIR}/packaging/changelog -S ${field}
    OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(TESSALOOM_RELEASE_VERSION ${changelog_Version})
if(NOT TESSALOOM_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog's newest entry is for ${TESSALOOM_RELEASE_VERSION}: "
                  "the packages of ${PROJECT_VERSION} need an entry of their own")
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${changelog_Timestamp})
string(TIMESTAMP TESSALOOM_RELEASE_DATE "%Y-%m-%d" UTC)
if(saved_epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${saved_epoch})
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_SOURCE_DIR}/LICENSE)

# The copyright file in Debian's machine-readable format, with the licence of LICENSE (its
# copyright line left to the Copyright field).
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
set(TESSALOOM_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright" OR (NOT TESSALOOM_LICENSE_TEXT AND line STREQUAL ""))
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND TESSALOOM_LICENSE_TEXT " .\n")
  else()
    string(APPEND TESSALOOM_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" TESSALOOM_LICENSE_TEXT "${TESSALOOM_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${package_folder}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/org.tessaloom.Tessaloom.metainfo.xml.in
               ${package_folder}/org.tessaloom.Tessaloom.metainfo.xml @ONLY)

# The changelog, compressed as Debian keeps it (no name, no time stamp).
add_custom_command(
  OUTPUT ${package_folder}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog
          ${package_folder}/changelog
  COMMAND gzip -9nf ${package_folder}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(tessaloom_changelog ALL DEPENDS ${package_folder}/changelog.gz)

# The manual pages are written from the programs' own --help by help2man.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man is missing (scripts/setup.sh installs it): no manual pages")
endif()

# tessaloom_package(<component> <package> <program> SUMMARY <text> [SUBCOMMANDS <names>])
# installs the program, its manual page (packaging/man/<program>.h2m holds the hand-kept
# sections) and the package's documents into the component of that name.
function(tessaloom_package component package program)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "SUMMARY" "SUBCOMMANDS")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${package_folder}/copyright ${package_folder}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(HELP2MAN)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    set(include ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m)
    list(JOIN arg_SUBCOMMANDS "," subcommands)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0
              ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DSUMMARY=${arg_SUMMARY} -DINCLUDE=${include} -DSUBCOMMANDS=${subcommands}
              -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${include} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    add_custom_target(${program}_manual_page ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endif()
  set(components ${components} ${component} PARENT_SCOPE)
endfunction()

set(components "")
if(TARGET tessaloom)
  tessaloom_package(window tessaloom tessaloom
    SUMMARY "collect shop items and make listing data packages of them")
endif()
tessaloom_package(cli tessaloom-cli tessaloom-cli
  SUMMARY "collect shop items and make listing data packages of them, without a window"
  SUBCOMMANDS collect generate)
tessaloom_package(sandbox tessaloom-sandbox tessaloom-sandbox
  SUMMARY "a local stand-in for the marketplace's services, for trying and testing Tessaloom")

if(TARGET tessaloom-icons)
  # The icon is drawn in code: its PNG files are painted at build time.
  set(icon_folder ${CMAKE_BINARY_DIR}/icons/hicolor)
  add_custom_command(
    OUTPUT ${icon_folder}/256x256/apps/tessaloom.png
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            TSAN_OPTIONS=report_bugs=0
            $<TARGET_FILE:tessaloom-icons> ${icon_folder}
    DEPENDS tessaloom-icons
    COMMENT "Painting the application icon")
  add_custom_target(tessaloom_icon_files ALL DEPENDS ${icon_folder}/256x256/apps/tessaloom.png)
  install(DIRECTORY ${icon_folder} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT window)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaloom.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${package_folder}/org.tessaloom.Tessaloom.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_PACKAGE_NAME tessaloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaloom developers")
set(CPACK_PACKAGE_CONTACT ${TESSALOOM_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

# Each description: the synopsis, then paragraphs of lines under 80 characters.
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tessaloom)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "collect shop items and make listing data packages of them
Tessaloom is a desktop tool for marketplace shop owners. Given the address of
one item, of one category of a shop or of a whole shop, it collects the items
behind it into a list, fetches each item's record from the marketplace's
open-platform gateway or an item-info proxy, rewrites prices, stock and texts
by the owner's settings, downloads the pictures and writes a data package (a
GBK CSV file and a picture folder) that the listing manager imports.

This package holds the desktop window. tessaloom-cli does the same without a
window; tessaloom-sandbox serves a stand-in marketplace to try it on.")
# The window's Chinese glyphs, and Qt's own texts (standard buttons, file dialogs) in Chinese.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "tessaloom-sandbox")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tessaloom-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "collect shop items and make listing data packages, on the command line
Tessaloom makes data packages for the marketplace's listing manager from the
items of a shop. This package holds tessaloom-cli, which does without a window
what the desktop program does: its collect command reads one item page, one
category of a shop or a whole shop into a list file, and its generate command
fetches every item of a list, rewrites it by the settings, downloads its
pictures and writes the package. It needs no graphical libraries, for servers
and scripts.")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "tessaloom-sandbox")

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME tessaloom-sandbox)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION
    "local stand-in for the marketplace's services, for Tessaloom
tessaloom-sandbox serves on one loopback port what Tessaloom talks to: the
preset information, the signed open-platform gateway, the item-info proxy,
picture hosts, item pages and the listing pages of generated shops, over HTTP
or HTTPS, with latency and faults on request. It is meant for demonstrations
and tests of tessaloom and tessaloom-cli without a network.")
include(CPack)
