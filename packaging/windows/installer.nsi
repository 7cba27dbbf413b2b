; SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
; SPDX-License-Identifier: Apache-2.0

; The Windows installer: per machine, into Program Files, a Start-menu entry for the window,
; zelmora-flash on the PATH if asked, and an uninstaller that removes exactly what was
; installed. No driver: Windows' own HID class driver serves the device.
;
; Built by scripts/windows/build-installer.sh, which passes:
;   VERSION    the release (e.g. 1.0.0.187)
;   STAGE      the folder to install (the programs and every DLL they load)
;   FILES      an include file listing STAGE's files and folders for the uninstaller
;   OUTFILE    the installer to write
;   ICON       the program's icon, for the installer and the uninstaller
;
; Silent use: setup.exe /S [/ADDTOPATH] [/D=folder]; uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "WinMessages.nsh"

!define PRODUCT "ZELMORA BootLoader"
!define COMPANY "ZELMORA"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZELMORA BootLoader"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1045 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1045 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1045 "LegalCopyright" "© 2026 ZELMORA BootLoader developers"
VIAddVersionKey /LANG=1045 "FileDescription" "${PRODUCT} — instalator"
VIAddVersionKey /LANG=1045 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "English"

Section "!${PRODUCT}" SectionProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zelmora-bootloader.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zelmora-bootloader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen (or /ADDTOPATH when silent): a machine's PATH is the administrator's.
Section /o "zelmora-flash w zmiennej PATH" SectionPath
  Push "$INSTDIR"
  Call AddToPath
  ; The uninstaller takes the entry out only if this installer put it there.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} wymaga 64-bitowego systemu Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ADDTOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    Push "$INSTDIR"
    Call un.RemoveFromPath
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Exactly the files this release installed, then its folders, deepest first: anything a
  ; user put there stays, and so does the folder holding it.
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; --- the PATH entry -------------------------------------------------------------------------
; Entries are compared without case, as Windows compares paths.

Var PathRest  ; what is left of the PATH being walked
Var PathFirst ; its entry split off last
Var PathIdx
Var PathLen
Var PathChar
Var PathFound
Var PathKept

; Splits PathRest's first entry off into PathFirst.
!macro SplitFirstEntry
  StrCpy $PathIdx 0
  StrLen $PathLen $PathRest
  ${Do}
    ${If} $PathIdx >= $PathLen
      ${Break}
    ${EndIf}
    StrCpy $PathChar $PathRest 1 $PathIdx
    ${If} $PathChar == ";"
      ${Break}
    ${EndIf}
    IntOp $PathIdx $PathIdx + 1
  ${Loop}
  StrCpy $PathFirst $PathRest $PathIdx
  IntOp $PathIdx $PathIdx + 1
  StrCpy $PathRest $PathRest "" $PathIdx
!macroend

; AddToPath DIR: appends DIR to the machine's PATH unless it is already one of its entries.
Function AddToPath
  Exch $0
  Push $1
  ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrCpy $PathRest $1
  StrCpy $PathFound 0
  ${DoWhile} $PathRest != ""
    !insertmacro SplitFirstEntry
    ${If} $PathFirst == $0
      StrCpy $PathFound 1
    ${EndIf}
  ${Loop}
  ${If} $PathFound == 0
    ${If} $1 == ""
      StrCpy $1 "$0"
    ${Else}
      StrCpy $PathChar $1 1 -1
      ${If} $PathChar == ";"
        StrCpy $1 "$1$0"
      ${Else}
        StrCpy $1 "$1;$0"
      ${EndIf}
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $1
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; un.RemoveFromPath DIR: takes every entry equal to DIR out of the machine's PATH.
Function un.RemoveFromPath
  Exch $0
  ReadRegStr $PathRest HKLM "${ENVIRONMENT_KEY}" "Path"
  StrCpy $PathKept ""
  ${DoWhile} $PathRest != ""
    !insertmacro SplitFirstEntry
    ${If} $PathFirst != $0
    ${AndIf} $PathFirst != ""
      ${If} $PathKept == ""
        StrCpy $PathKept $PathFirst
      ${Else}
        StrCpy $PathKept "$PathKept;$PathFirst"
      ${EndIf}
    ${EndIf}
  ${Loop}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $PathKept
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
  Pop $0
FunctionEnd
