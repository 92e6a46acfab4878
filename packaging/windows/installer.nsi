; The 64-bit Windows installer of quortun, made by makensis on Debian:
;
;   makensis -DSOURCE=DIR -DVERSION=0.1 -DICON=data/quortun.ico
;            -DOUTFILE=build-windows/quortun-0.1-win64-setup.exe
;            packaging/windows/installer.nsi
;
; (packaging/windows/installer.sh does that.) SOURCE is the folder of the
; build's zip: the programs, the DLLs, the library's header, .def and
; import library, README.txt, LICENSE.txt and examples/*.sng. Everything goes into one folder under
; Program Files; the Start menu gets quortunw.exe, .sng files open with it
; and show the icon, and Apps & features lists it. /S installs and
; uninstalls without a word.

Unicode true
; The 64-bit stub: the 32-bit one cannot run under a 64-bit-only Wine, and
; a 64-bit program's files and keys then need no redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
; The installed files get the time of installing, and the installer does
; not carry the times of the build's files.
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all

!ifndef SOURCE | VERSION | ICON | OUTFILE
!error "SOURCE, VERSION, ICON and OUTFILE are given with -D"
!endif

!define NAME quortun
!define PUBLISHER "quortun maintainers"
!define PROGID quortun.song
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define CLASSES "Software\Classes"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
!define SHCNE_ASSOCCHANGED 0x08000000

!include LogicLib.nsh
!include FileFunc.nsh

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTKEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The files, listed once for both directions.
!macro programfiles do
    !insertmacro ${do} quortun.exe
    !insertmacro ${do} quortunw.exe
    !insertmacro ${do} songtool.exe
    !insertmacro ${do} quortun.dll
    !insertmacro ${do} SDL.dll
    !insertmacro ${do} quortun.h
    !insertmacro ${do} quortun.def
    !insertmacro ${do} libquortun.dll.a
    !insertmacro ${do} README.txt
    !insertmacro ${do} LICENSE.txt
!macroend
!macro putfile name
    File "${SOURCE}\${name}"
!macroend
!macro removefile name
    Delete "$INSTDIR\${name}"
!macroend

; A running program's image, and a loaded DLL, cannot be opened for
; writing: that is how a running player, a recording from a prompt or a
; host of the library is found. Sets $R0 to the first such file, or "".
!macro findbusy un
Function ${un}findbusy
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R0 ""
    ${ForEach} $R1 1 5 + 1
        ${Select} $R1
        ${Case} 1
            StrCpy $R2 quortunw.exe
        ${Case} 2
            StrCpy $R2 quortun.exe
        ${Case} 3
            StrCpy $R2 songtool.exe
        ${Case} 4
            StrCpy $R2 quortun.dll
        ${CaseElse}
            StrCpy $R2 SDL.dll
        ${EndSelect}
        ${If} ${FileExists} "$INSTDIR\$R2"
            ClearErrors
            FileOpen $R3 "$INSTDIR\$R2" a
            ${If} ${Errors}
                StrCpy $R0 $R2
                ${Break}
            ${EndIf}
            FileClose $R3
        ${EndIf}
    ${Next}
    Pop $R3
    Pop $R2
    Pop $R1
FunctionEnd

; Asks to close quortun and tries again while it runs; silent, or on
; Cancel, it gives up with status 2, having changed nothing.
Function ${un}waitforquortun
    ${Do}
        Call ${un}findbusy
        ${If} $R0 == ""
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "quortun is running ($INSTDIR\$R0 is in use). Close it and press Retry." \
            /SD IDCANCEL IDRETRY again
        SetErrorLevel 2
        Quit
        again:
    ${Loop}
FunctionEnd
!macroend
!insertmacro findbusy ""
!insertmacro findbusy "un."

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section
    Call waitforquortun
    SetOutPath "$INSTDIR"
    !insertmacro programfiles putfile
    File "/oname=quortun.ico" "${ICON}"
    SetOutPath "$INSTDIR\examples"
    File "${SOURCE}\examples\*.sng"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\quortunw.exe" "" "$INSTDIR\quortun.ico" 0 \
        SW_SHOWNORMAL "" "Play quortun's songs"

    WriteRegStr HKLM "${CLASSES}\.sng" "" "${PROGID}"
    WriteRegStr HKLM "${CLASSES}\.sng" "Content Type" "audio/x-quortun-song"
    WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "quortun song"
    WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\quortun.ico"
    WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\quortunw.exe" "%1"'
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\quortun.ico"
    WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; What the installer put there goes (the examples folder's songs are
; all its own); anything else of the user's keeps the folder.
Section Uninstall
    Call un.waitforquortun
    !insertmacro programfiles removefile
    Delete "$INSTDIR\quortun.ico"
    Delete "$INSTDIR\examples\*.sng"
    RMDir "$INSTDIR\examples"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"

    ; .sng is left alone if another program has taken it since.
    ReadRegStr $0 HKLM "${CLASSES}\.sng" ""
    ${If} $0 == "${PROGID}"
        DeleteRegValue HKLM "${CLASSES}\.sng" ""
        DeleteRegValue HKLM "${CLASSES}\.sng" "Content Type"
        DeleteRegKey /ifempty HKLM "${CLASSES}\.sng"
    ${EndIf}
    DeleteRegKey HKLM "${CLASSES}\${PROGID}"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
    DeleteRegKey HKLM "${UNINSTKEY}"
SectionEnd
