; The Windows installer: per machine, 64-bit. scripts/package-windows.sh
; builds it on Linux with makensis and defines
;   VERSION    the product version (1.0.0)
;   STAGE      the portable folder, whose files are what gets installed
;   PRESETS    a generated include that names each preset file (DeletePresets)
;   SEQUENCES  a generated include that names each sequence file (DeleteSequences)
;   OUTFILE    the installer to write
Unicode true
; A 64-bit installer: Debian's Wine runs only 64-bit programs, and a 64-bit
; process sees the real Program Files and registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PUBLISHER "Teskel Studios"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantel"
!define VST3_DIR "$COMMONFILES64\VST3"
!define VST3_PRESETS_DIR "$COMMONFILES64\VST3\Presets\Teskel Studios\Orvantel"

Name "Orvantel ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER}"
InstallDir "$PROGRAMFILES64\Teskel Studios\Orvantel"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_ABORTWARNING
; The GPL grants rights and asks no acceptance: the page informs, Next goes on.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Orvantel is free software: you may use, share and change it under these terms."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The uninstaller is written from the same stub, so it carries these too.
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Orvantel"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Orvantel ${VERSION} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${PUBLISHER}. GNU GPL version 3."

!include "${PRESETS}"
!include "${SEQUENCES}"

Function .onInit
    SetShellVarContext all
    SetRegView 64
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP "Installing Orvantel for all users needs administrator rights." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
FunctionEnd

Section "Orvantel (program, VST3 plug-in, render and play tools, the sequences window, presets)" SecMain
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}/Orvantel.exe"
    File "${STAGE}/orvantel-render.exe"
    File "${STAGE}/orvantel-play.exe"
    File "${STAGE}/orvantel-sequences.exe"
    File "${STAGE}/orvantel-speak.exe"
    File "${STAGE}/LICENSE.txt"
    File "${STAGE}/readme.txt"
    SetOutPath "$INSTDIR\presets"
    File "${STAGE}/presets/*.state"
    SetOutPath "$INSTDIR\sequences"
    File "${STAGE}/sequences/*.toml"
    ; espeak-ng's data is ours whole, as the bundle is.
    RMDir /r "$INSTDIR\espeak-ng-data"
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/espeak-ng-data"

    ; The bundle is ours whole: replacing it leaves nothing of an older version inside.
    RMDir /r "${VST3_DIR}\Orvantel.vst3"
    SetOutPath "${VST3_DIR}"
    File /r "${STAGE}/Orvantel.vst3"
    SetOutPath "${VST3_PRESETS_DIR}"
    File "${STAGE}/VST3 presets/*.vstpreset"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut starts the program in its own folder (the output path).
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\Orvantel.lnk" "$INSTDIR\Orvantel.exe"
    CreateShortcut "$SMPROGRAMS\Orvantel Sequences.lnk" "$INSTDIR\orvantel-sequences.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orvantel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, over everything installed.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${VST3_DIR}\Orvantel.vst3" "/S=0K" $1 $2 $3
    IntOp $0 $0 + $1
    ${GetSize} "${VST3_PRESETS_DIR}" "/S=0K" $1 $2 $3
    IntOp $0 $0 + $1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Desktop shortcut" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\Orvantel.lnk" "$INSTDIR\Orvantel.exe"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The program, the VST3 plug-in in Common Files\VST3, the render and play tools with their sequences, and the presets."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "A shortcut to Orvantel on the desktop."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; Only what the installer put there, by name: the user's settings
; (%APPDATA%\Orvantel) and any state file they saved beside ours stay, and a
; folder goes only once it is empty.
Section "Uninstall"
    Delete "$SMPROGRAMS\Orvantel.lnk"
    Delete "$SMPROGRAMS\Orvantel Sequences.lnk"
    Delete "$DESKTOP\Orvantel.lnk"

    RMDir /r "${VST3_DIR}\Orvantel.vst3"
    !insertmacro DeletePresets "$INSTDIR\presets" "${VST3_PRESETS_DIR}"
    RMDir "${VST3_PRESETS_DIR}"
    RMDir "$COMMONFILES64\VST3\Presets\Teskel Studios"
    RMDir "$COMMONFILES64\VST3\Presets"
    RMDir "${VST3_DIR}"

    Delete "$INSTDIR\Orvantel.exe"
    Delete "$INSTDIR\orvantel-render.exe"
    Delete "$INSTDIR\orvantel-play.exe"
    Delete "$INSTDIR\orvantel-sequences.exe"
    Delete "$INSTDIR\orvantel-speak.exe"
    RMDir /r "$INSTDIR\espeak-ng-data"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\readme.txt"
    RMDir "$INSTDIR\presets"
    !insertmacro DeleteSequences "$INSTDIR\sequences"
    RMDir "$INSTDIR\sequences"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Teskel Studios"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
