; The Windows installer, in Simplified Chinese, made by scripts/windows/package.sh with NSIS:
;   makensis -INPUTCHARSET UTF8 -DVERSION=3.20 -DSTAGE=<folder> -DFILES=<nsh> -DOUTFILE=<exe>
;            -DICON=<ico> -DSIZE_KB=<installed size>
; STAGE holds what is installed; FILES (written beside it) names each file, once to install
; it and once to remove it, so that the uninstaller removes exactly what was installed and
; never what the program wrote into its folder (options, lists, packages).
; For the user who runs it, without administrator rights: into
; %LOCALAPPDATA%\Programs\Tessaloom by default, shortcuts in that user's Start menu and on
; the desktop. /S installs silently, /D=<folder> (last on the command line) elsewhere.
; A 64-bit installer, as the programs are: it runs where they run, and under a Wine that has
; no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh

!define PRODUCT "Tessaloom"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaloom"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${PRODUCT}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "The Tessaloom developers"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Copyright (c) 2026 The Tessaloom developers, MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessaloom.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "${PRODUCT}"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !define INSTALL
  !include "${FILES}"
  !undef INSTALL
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tessaloom.exe" "" \
    "$INSTDIR\tessaloom.exe" 0 SW_SHOWNORMAL "" "采集店铺宝贝，生成上架数据包"
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\tessaloom.exe" "" \
    "$INSTDIR\tessaloom.exe" 0 SW_SHOWNORMAL "" "采集店铺宝贝，生成上架数据包"

  WriteRegStr HKCU "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessaloom.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Tessaloom developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !define UNINSTALL
  !include "${FILES}"
  !undef UNINSTALL
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the program wrote there stays, and so does its folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${PRODUCT}"
SectionEnd
