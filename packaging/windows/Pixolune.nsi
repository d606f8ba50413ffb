; The Windows installer of Pixolune, built by scripts/package-windows with NSIS's makensis,
; which passes VERSION, SIZE_KB, BUILD (the folder with the programs and LICENSE.txt), ICON and OUTFILE.
; A per-machine installation into Program Files with a Start-menu entry and an uninstaller in
; Add/Remove Programs; /S installs and uninstalls without asking. Uninstalling removes all
; the installer wrote; the user's settings in %APPDATA%\Talvorin\Pixolune stay.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pixolune"

Name "Pixolune ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pixolune"
BrandingText "Pixolune ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Pixolune"
VIAddVersionKey /LANG=1033 "CompanyName" "Talvorin"
VIAddVersionKey /LANG=1033 "FileDescription" "Pixolune ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Talvorin. Licensed under the GNU GPL, version 3 or later."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_LICENSEPAGE_TEXT_TOP "Pixolune is free software under the GNU General Public License, version 3 or later."
!define MUI_FINISHPAGE_RUN "$INSTDIR\Pixolune.exe"

!insertmacro MUI_PAGE_LICENSE "${BUILD}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "Pixolune needs a 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Pixolune"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BUILD}\Pixolune.exe"
    File "${BUILD}\pixolune-batch.exe"
    File "${BUILD}\LICENSE.txt"
    File "${BUILD}\THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Pixolune.lnk" "$INSTDIR\Pixolune.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pixolune"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Talvorin"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\Pixolune.exe$\",0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "${SIZE_KB}"
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Pixolune.lnk"
    Delete "$INSTDIR\Pixolune.exe"
    Delete "$INSTDIR\pixolune-batch.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
