# The Debian package: `cmake --build BUILD --target package` writes
# tessaloom_<version>_amd64.deb with the three programs in /usr/bin, the desktop entry and the
# application icon. Its dependencies are read from the programs' libraries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(tessaloom_programs tessaloom-cli tessaloom-sandbox)
if(TARGET tessaloom)
  list(APPEND tessaloom_programs tessaloom)
endif()
install(TARGETS ${tessaloom_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
  install(DIRECTORY ${icon_folder} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaloom.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaloom")
set(CPACK_PACKAGE_CONTACT "Tessaloom developers <tessaloom@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Collects shop item addresses and makes listing data packages of them")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop window, a command-line tool and a local sandbox of the marketplace's services.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Chinese glyphs, and Qt's own texts (standard buttons, file dialogs) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
