; The per-user Windows installer: %LOCALAPPDATA%\Programs\Ostrakit, no
; administrator rights, a Start-menu entry, an entry in the user's list of
; installed programs, a silent mode (/S), an upgrade in place, and an
; uninstaller that asks before it removes downloaded tools and posters.
; Built on Linux with Debian's makensis by scripts/release.sh:
;   makensis -DVERSION=20261210 -DVERSION_QUAD=2026.12.10.0 -DPROGRAM=dir/Ostrakit.exe
;            -DICON=Ostrakit.ico -DOUTFILE=setup.exe [-DSIGN=command] packaging/windows/ostrakit.nsi
; SIGN, when given, is run on the installer and on the uninstaller as
; `SIGN file` once each is written, so both carry the signature.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

; VERSION_QUAD is the four-part form Windows shows in the file's
; properties (20261210 → 2026.12.10.0); ICON the program's .ico.
!ifndef VERSION | VERSION_QUAD | PROGRAM | OUTFILE | ICON
  !error "VERSION, VERSION_QUAD, PROGRAM, OUTFILE and ICON must be defined"
!endif

!define PRODUCT "Ostrakit"
!define PUBLISHER "Ostrakit"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrakit"
!define WINDOW_CLASS "OstrakitWindow"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Ostrakit"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Ostrakit.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动 Ostrakit"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A running Ostrakit holds its executable open: it is asked to close (its
; window gets WM_CLOSE) and given ten seconds; one that stays lets the user
; try again or give up. A silent run closes it and gives up when it stays.
!macro CLOSE_RUNNING un
Function ${un}closeRunning
  StrCpy $1 0  ; quarter seconds waited
  StrCpy $3 0  ; asked
  loop:
    FindWindow $0 "${WINDOW_CLASS}"
    StrCpy $2 0  ; the executable is in use
    ${If} ${FileExists} "$INSTDIR\Ostrakit.exe"
      ClearErrors
      FileOpen $4 "$INSTDIR\Ostrakit.exe" a
      ${If} ${Errors}
        StrCpy $2 1
      ${Else}
        FileClose $4
      ${EndIf}
    ${EndIf}
    ${If} $0 == 0
    ${AndIf} $2 == 0
      Return
    ${EndIf}
    ${If} $3 == 0
      StrCpy $3 1
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Ostrakit 正在运行。点“确定”关闭它并继续。" /SD IDOK IDOK close
      Abort
    close:
      ${If} $0 != 0
        SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 < 40
      Sleep 250
      Goto loop
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Ostrakit 仍在运行。请先关闭它(包括它打开的对话框),再点“重试”。" /SD IDCANCEL IDRETRY retry
    Abort
  retry:
    StrCpy $1 0
    StrCpy $3 0
    Goto loop
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; The uninstaller may remove the whole folder, so it must be Ostrakit's own.
Function .onVerifyInstDir
  ${GetFileName} "$INSTDIR" $0
  StrCmp $0 "Ostrakit" +2
  Abort
FunctionEnd

Section "Ostrakit"
  Call closeRunning
  SetOutPath "$INSTDIR"
  File "/oname=Ostrakit.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Ostrakit.lnk" "$INSTDIR\Ostrakit.exe" "" "$INSTDIR\Ostrakit.exe" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Ostrakit.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; The program itself, not the tools it downloads into its folder.
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.closeRunning
  Delete "$INSTDIR\Ostrakit.exe"
  Delete "$INSTDIR\.update_new.exe"
  Delete "$INSTDIR\box_debug.log"
  Delete "$INSTDIR\update_debug.log"
  Delete "$SMPROGRAMS\Ostrakit.lnk"
  ; The program puts this shortcut on the desktop at every start.
  Delete "$DESKTOP\Ostrakit.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ; What is left is the user's: downloaded tools and saved posters, here or
  ; (for a copy that could not write its folder) in %LOCALAPPDATA%\Ostrakit.
  ; A silent uninstall keeps them.
  RMDir "$INSTDIR"
  ${GetFileName} "$INSTDIR" $0
  ${If} $0 != "Ostrakit"
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\*.*"
  ${OrIf} ${FileExists} "$LOCALAPPDATA\Ostrakit\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除下载的工具和保存的海报?$\n$\n选“否”会保留它们,重新安装后可以继续使用。" /SD IDNO IDNO keep
    RMDir /r "$INSTDIR"
    RMDir /r "$LOCALAPPDATA\Ostrakit"
  keep:
  ${EndIf}
SectionEnd
