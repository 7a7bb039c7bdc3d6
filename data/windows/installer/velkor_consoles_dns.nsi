; The Windows installer: a per-machine install of the run directory's three files, a Start menu
; entry for all users, the uninstaller listed in the installed programs, and the firewall rules
; that let consoles on private networks reach the DNS server program on port 53.
;
; Built by scripts/windows-installer, which defines:
;   VERSION   the project's version (CMake's project(... VERSION)), for example 1.5
;   PAYLOAD   a folder holding Velkor_Consoles_DNS.exe, Velkor_Consoles_DNS.coredns,
;             velkor_IP.dat and the program's icon, velkor_consoles_dns.ico
;   OUT_FILE  the installer to write
;
; Exit codes, of the installer and of the uninstaller (run with _?= so that it is waited for):
;   0  done
;   1  cancelled by the user
;   2  failed (a file could not be written or removed, or the uninstall key written)
;   3  the tool or its DNS server program is running: nothing was changed
;   4  the install folder holds a double quote: nothing was changed
;   5  installed, but the firewall rules could not be added
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | PAYLOAD | OUT_FILE
  !error "define VERSION, PAYLOAD and OUT_FILE (scripts/windows-installer does)"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Velkor Consoles DNS"
!define PUBLISHER "Brenwald770"
!define TOOL "Velkor_Consoles_DNS.exe"
!define SERVER "Velkor_Consoles_DNS.coredns"
!define DATABASE "velkor_IP.dat"
!define UNINSTALLER "uninstall.exe"
!define LINK "${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelkorConsolesDNS"
!define RULE_UDP "Velkor Consoles DNS server (UDP 53)"
!define RULE_TCP "Velkor Consoles DNS server (TCP 53)"
!define EXIT_FAILED 2
!define EXIT_IN_USE 3
!define EXIT_BAD_FOLDER 4
!define EXIT_NO_FIREWALL_RULES 5

; The version resource wants four numbers: 1.5 becomes 1.5.0.0.
!searchparse /noerrors "${VERSION}.0.0.0" "" VERSION_1 "." VERSION_2 "." VERSION_3 "." VERSION_4 "."

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the installed version is (admins alone write this key).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written ends the install with an error instead of being skipped.
AllowSkipFiles off

VIProductVersion "${VERSION_1}.${VERSION_2}.${VERSION_3}.${VERSION_4}"
VIFileVersion "${VERSION_1}.${VERSION_2}.${VERSION_3}.${VERSION_4}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${PAYLOAD}/velkor_consoles_dns.ico"
!define MUI_UNICON "${PAYLOAD}/velkor_consoles_dns.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where the system's language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "messages.nsh"

; Functions that both the installer and the uninstaller call (the uninstaller's carry "un.").
!macro SHARED_FUNCTIONS UN
  ; Sets $R9 to the name of the first installed program file that cannot be replaced or removed
  ; now, or to "" when none. A program that runs from a file, and a process that maps one (the
  ; running tool maps velkor_IP.dat, and a mapped file can be neither rewritten nor removed),
  ; make the system refuse to mark the file for deletion. The mark is taken back at once, so
  ; the check leaves every file as it was; another user's running tool is seen too.
  Function ${UN}Find_File_In_Use
    StrCpy $R9 ""
    Push "${TOOL}"
    Call ${UN}Check_File_In_Use
    Push "${SERVER}"
    Call ${UN}Check_File_In_Use
    Push "${DATABASE}"
    Call ${UN}Check_File_In_Use
  FunctionEnd

  Function ${UN}Check_File_In_Use
    Exch $0
    Push $1
    Push $2
    Push $3
    ${If} $R9 == ""
    ${AndIf} ${FileExists} "$INSTDIR\$0"
      StrCpy $3 "$INSTDIR\$0"
      ; DELETE access (0x10000), every sharing mode, OPEN_EXISTING (3).
      System::Call "kernel32::CreateFileW(w r3, i 0x10000, i 7, p 0, i 3, i 0, p 0) p .r1"
      ${If} $1 = -1
        StrCpy $R9 $0
      ${Else}
        ; FileDispositionInfo (4): a one-byte "delete on close" flag.
        System::Call "kernel32::SetFileInformationByHandle(p r1, i 4, *i 1, i 1) i .r2"
        ${If} $2 = 0
          StrCpy $R9 $0
        ${Else}
          System::Call "kernel32::SetFileInformationByHandle(p r1, i 4, *i 0, i 1) i .r2"
        ${EndIf}
        System::Call "kernel32::CloseHandle(p r1)"
      ${EndIf}
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; Goes on only when no program file is in use: asks to close the tool, with Retry and Cancel;
  ; Cancel, and the silent mode, end here with EXIT_IN_USE before anything has changed.
  Function ${UN}Wait_Until_Files_Are_Free
    ${Do}
      Call ${UN}Find_File_In_Use
      ${If} $R9 == ""
        Return
      ${EndIf}
      DetailPrint "$(MESSAGE_IN_USE_DETAIL)"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${UN}MESSAGE_IN_USE)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel ${EXIT_IN_USE}
      Quit
      retry:
    ${Loop}
  FunctionEnd

  ; Removes both firewall rules by their names (none there is no failure).
  Function ${UN}Delete_Firewall_Rules
    Push $0
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_UDP}"'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${RULE_TCP}"'
    Pop $0
    Pop $0
  FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Sets $R9 to 1 when the install folder holds a double quote, else to 0. The folder goes into
; netsh's command line inside quotes; a quote in it could end the value and add words of its own.
Function Folder_Holds_Quote
  Push $0
  Push $1
  StrCpy $R9 0
  StrCpy $1 0
  ${Do}
    StrCpy $0 $INSTDIR 1 $1
    ${If} $0 == ""
      ${Break}
    ${ElseIf} $0 == '"'
      StrCpy $R9 1
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

Function .onVerifyInstDir
  Call Folder_Holds_Quote
  ${If} $R9 = 1
    Abort
  ${EndIf}
FunctionEnd

; One rule for each protocol, for the server program alone, from private networks only.
Function Add_Firewall_Rules
  Push $0
  Push $1
  Call Delete_Firewall_Rules
  StrCpy $1 0
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_UDP}" dir=in action=allow program="$INSTDIR\${SERVER}" protocol=UDP localport=53 profile=private'
  Pop $0
  ${If} $0 != 0
    StrCpy $1 $0
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${RULE_TCP}" dir=in action=allow program="$INSTDIR\${SERVER}" protocol=TCP localport=53 profile=private'
  Pop $0
  ${If} $0 != 0
    StrCpy $1 $0
  ${EndIf}
  ${If} $1 != 0
    DetailPrint "$(MESSAGE_NO_FIREWALL_RULES)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(MESSAGE_NO_FIREWALL_RULES)" /SD IDOK
    SetErrorLevel ${EXIT_NO_FIREWALL_RULES}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Section
  SetShellVarContext all
  SetRegView 64

  Call Folder_Holds_Quote
  ${If} $R9 = 1
    MessageBox MB_OK|MB_ICONSTOP "$(MESSAGE_BAD_FOLDER)" /SD IDOK
    SetErrorLevel ${EXIT_BAD_FOLDER}
    Quit
  ${EndIf}
  Call Wait_Until_Files_Are_Free

  SetOutPath "$INSTDIR"
  File "${PAYLOAD}/${TOOL}"
  File "${PAYLOAD}/${SERVER}"
  File "${PAYLOAD}/${DATABASE}"
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${LINK}" "$INSTDIR\${TOOL}" "" "$INSTDIR\${TOOL}" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${TOOL},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(MESSAGE_NOT_REGISTERED)" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}

  Call Add_Firewall_Rules
SectionEnd

; The user's files (%APPDATA%\velkor-consoles-dns, or files the tool wrote beside itself in a
; folder of the user's choosing) are never touched: only the installed files go, and the folder
; only when it is empty then.
Section Uninstall
  SetShellVarContext all
  SetRegView 64
  Call un.Wait_Until_Files_Are_Free

  Delete "$INSTDIR\${TOOL}"
  Delete "$INSTDIR\${SERVER}"
  Delete "$INSTDIR\${DATABASE}"
  ${If} ${FileExists} "$INSTDIR\${TOOL}"
  ${OrIf} ${FileExists} "$INSTDIR\${SERVER}"
  ${OrIf} ${FileExists} "$INSTDIR\${DATABASE}"
    MessageBox MB_OK|MB_ICONSTOP "$(MESSAGE_NOT_REMOVED)" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}
  Call un.Delete_Firewall_Rules
  Delete "$SMPROGRAMS\${LINK}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
