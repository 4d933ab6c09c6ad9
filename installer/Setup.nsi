; Setup_Quoviorv.exe: per-user installer and uninstaller of the QuoviOrvane launcher.
; Built by the CMake target "installer":
;   makensis -DVERSION=2.0.0.0 -DPAYLOAD=<folder with QuoviTarnlet.exe> -DICON=<ico> -DART=<folder> -DOUTFILE=<exe> Setup.nsi
; where ART holds wizard.bmp and header.bmp (tools/make-installer-art.sh)
; and, to sign the uninstaller, -DSIGN_TOOL=tools/authenticode-sign -DSIGN_CERT=... -DSIGN_KEY=...
; [-DSIGN_TIMESTAMP=<url>].
;
; Started by hand it shows its pages. With /S it installs without them (and /run starts
; the launcher at the end). Started from the launcher's upgrade folder over an existing
; install it is the launcher's upgrade: silent, it closes the running launcher, swaps
; the files and starts the new launcher.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID /FINAL lzma
; Installed files get the install time, and the installer carries no build time.
SetDateSave off

!ifndef VERSION | PAYLOAD | ICON | ART | OUTFILE
  !error "VERSION, PAYLOAD, ICON, ART and OUTFILE must be defined"
!endif

; The uninstaller that the installer writes out is signed like the installer.
!ifdef SIGN_CERT
  !ifndef SIGN_TIMESTAMP
    !define SIGN_TIMESTAMP ""
  !endif
  !uninstfinalize 'bash "${SIGN_TOOL}" "%1" "%1" "${SIGN_CERT}" "${SIGN_KEY}" "${SIGN_TIMESTAMP}"' = 0
!endif
; A copy of the uninstaller as it goes into the installer, for checks.
!ifdef UNINSTALLER_COPY
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT      "QuoviOrvane"
!define PUBLISHER    "Quovi"
!define EXE          "QuoviTarnlet.exe"
!define UNINSTALLER  "uninst.exe"
!define WINDOW_CLASS "QuoviTarnlet"
!define WM_CLOSELAUNCHER 1225
!define UNINST_KEY   "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY      "Software\Microsoft\Windows\CurrentVersion\Run"
!define FEATURE_KEY  "Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"
!define DATA_FOLDER  "$APPDATA\Quovi\orv"
; Beside the program files while an install swaps them: the new files, and copies of
; the old ones. READY says that both sets are whole, so the new files may go in place;
; RESTORE that the copies go back. A run that was ended halfway leaves them for the
; next one (Recover).
!define STAGE        "~new"
!define ASIDE        "~old"
!define READY        "${STAGE}\~ready"
!define RESTORE      "${ASIDE}\~restore"
; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
!define MOVE_REPLACE 9
; Held open in the plug-in folder for as long as this installer runs: a folder of
; ours whose mark can be opened unshared belonged to an installer that was killed.
!define LIVE_MARK    "QuoviOrvane.setup.live"
!define PLUGINS_PARENT "QuoviOrvane.setup"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"

Var Upgrade      ; 1 when the launcher started this installer to replace itself
Var FailReason   ; why an upgrade ended early, for the launcher started again
Var LiveMark     ; the handle that marks the plug-in folder as in use

!define MUI_ICON   "${ICON}"
!define MUI_UNICON "${ICON}"
; The skin's crest and name (tools/make-installer-art.sh), on both programs' pages.
!define MUI_WELCOMEFINISHPAGE_BITMAP   "${ART}\wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${ART}\wizard.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_BITMAP   "${ART}\header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${ART}\header.bmp"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT ReleaseLiveMark

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} 已卸载"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} 已从您的计算机中删除。$\r$\n$\r$\n您的设置和记录（Tarnlet.ini）与诊断日志（Tarnlet.log）已保留在 ${DATA_FOLDER} 中，重新安装后会继续使用。"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "SimpChinese"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "OriginalFilename" "Setup_Quoviorv.exe"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${PUBLISHER}"

; Starts CMDLINE in DIR and waits up to WAITMS (0: does not wait). A STARTUPINFO of
; zeros, so the program shows as when started by hand even though an upgrade runs
; this installer hidden.
!macro StartProgram CMDLINE DIR WAITMS
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R0 `${CMDLINE}`
  StrCpy $R1 `${DIR}`
  System::Call '*(i 68, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0) p .R6'
  System::Call '*(i 0, i 0, i 0, i 0) p .R5'
  System::Call 'kernel32::CreateProcessW(p 0, w R0, p 0, p 0, i 0, i 0, p 0, w R1, p R6, p R5) i .R4'
  ${If} $R4 <> 0
    System::Call '*$R5(p .R3, p .R2)'
    ${If} ${WAITMS} > 0
      System::Call 'kernel32::WaitForSingleObject(p R3, i ${WAITMS})'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R2)'
    System::Call 'kernel32::CloseHandle(p R3)'
  ${EndIf}
  System::Free $R6
  System::Free $R5
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
!macroend

; Waits up to 30 s for every launcher window to go, asking those that remain to close
; as the launcher's own upgrade does (WM_CLOSELAUNCHER, posted).
!macro CloseLaunchers
  Push $R7
  Push $R8
  Push $R9
  StrCpy $R9 0
  ${Do}
    FindWindow $R8 "${WINDOW_CLASS}"
    ${If} $R8 = 0
    ${OrIf} $R9 >= 150
      ${Break}
    ${EndIf}
    StrCpy $R7 0
    ${Do}
      FindWindow $R7 "${WINDOW_CLASS}" "" 0 $R7
      ${If} $R7 = 0
        ${Break}
      ${EndIf}
      System::Call 'user32::PostMessageW(p R7, i ${WM_CLOSELAUNCHER}, p 0, p 0)'
    ${Loop}
    Sleep 200
    IntOp $R9 $R9 + 1
  ${Loop}
  Pop $R9
  Pop $R8
  Pop $R7
!macroend

; Renames FROM over TO in one step (TO is never missing), retrying for 5 s: a launcher
; that has just closed its windows may hold its program file a moment longer. $1 is 1
; when done or when there is nothing to move.
!macro ReplaceFile FROM TO
  Push $R0
  Push $R1
  StrCpy $1 1
  ${If} ${FileExists} "${FROM}"
    StrCpy $R0 "${FROM}"
    StrCpy $R1 "${TO}"
    StrCpy $2 0
    ${Do}
      System::Call 'kernel32::MoveFileExW(w R0, w R1, i ${MOVE_REPLACE}) i .r3'
      ${If} $3 <> 0
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
      ${If} $2 >= 25
        StrCpy $1 0
        ${Break}
      ${EndIf}
      Sleep 200
    ${Loop}
  ${EndIf}
  Pop $R1
  Pop $R0
!macroend

; Writes a file's data through to the disk before a rename makes it count.
!macro FlushFile PATH
  Push $R0
  Push $R1
  StrCpy $R0 "${PATH}"
  ; GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 1, p 0, i 3, i 0, p 0) p .R1'
  ${If} $R1 <> -1
    System::Call 'kernel32::FlushFileBuffers(p R1)'
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
  Pop $R1
  Pop $R0
!macroend

; A copy of an installed file into ~old, flushed. $1 becomes 0 when it fails.
!macro CopyAside NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Push $R0
    Push $R1
    StrCpy $R0 "$INSTDIR\${NAME}"
    StrCpy $R1 "$INSTDIR\${ASIDE}\${NAME}"
    System::Call 'kernel32::CopyFileW(w R0, w R1, i 0) i .r3'
    Pop $R1
    Pop $R0
    ${If} $3 = 0
      StrCpy $1 0
    ${Else}
      !insertmacro FlushFile "$INSTDIR\${ASIDE}\${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

; The uninstall entry names the version of the exe that is in place, written right
; after each swap and again by the next run (a kill can come between the two).
Function SetDisplayVersion
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  ClearErrors
  GetDLLVersion "$INSTDIR\${EXE}" $R0 $R1
  ${IfNot} ${Errors}
    IntOp $R2 $R0 >> 16
    IntOp $R3 $R0 & 0xFFFF
    StrCpy $R2 "$R2.$R3"
    IntOp $R0 $R1 >> 16
    IntOp $R3 $R1 & 0xFFFF
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "$R2.$R0.$R3"
  ${EndIf}
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; Marks this run's plug-in folder as live, and removes the plug-in folders that our
; killed runs left in the temporary folder: only those with our mark, and only when
; no running installer holds that mark.
Function MarkAndSweepPluginFolders
  Push $R0
  Push $R1
  Push $R2
  ; The plug-in folder is made inside a folder of our own: a kill while NSIS makes it,
  ; before the mark is in, leaves something that is still known to be ours there.
  StrCpy $R0 $TEMP
  CreateDirectory "$TEMP\${PLUGINS_PARENT}"
  ${If} ${FileExists} "$TEMP\${PLUGINS_PARENT}\*.*"
    UnsafeStrCpy $TEMP "$TEMP\${PLUGINS_PARENT}"
  ${EndIf}
  InitPluginsDir
  UnsafeStrCpy $TEMP $R0
  ; The mark first, before any plug-in is unpacked there.
  FileOpen $LiveMark "$PLUGINSDIR\${LIVE_MARK}" w
  ; Earlier versions made theirs in the temporary folder itself.
  StrCpy $R2 "$TEMP"
  Call SweepPluginFoldersIn
  StrCpy $R2 "$TEMP\${PLUGINS_PARENT}"
  Call SweepPluginFoldersIn
  ; What NSIS's making of a folder leaves when killed, before any mark: an empty
  ; folder, or the empty file its name was taken with. In our folder they are ours.
  FindFirst $R0 $R1 "$TEMP\${PLUGINS_PARENT}\ns*.tmp"
  ${DoWhile} $R1 != ""
    ${If} "$TEMP\${PLUGINS_PARENT}\$R1" != "$PLUGINSDIR"
    ${AndIfNot} ${FileExists} "$TEMP\${PLUGINS_PARENT}\$R1\${LIVE_MARK}"
      ${If} ${FileExists} "$TEMP\${PLUGINS_PARENT}\$R1\*.*"
        RMDir "$TEMP\${PLUGINS_PARENT}\$R1"
      ${Else}
        Delete "$TEMP\${PLUGINS_PARENT}\$R1"
      ${EndIf}
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; Removes the marked plug-in folders in $R2 that no running installer holds.
Function SweepPluginFoldersIn
  Push $R0
  Push $R1
  Push $R3
  FindFirst $R0 $R1 "$R2\ns*.tmp"
  ${DoWhile} $R1 != ""
    ${If} "$R2\$R1" != "$PLUGINSDIR"
    ${AndIf} ${FileExists} "$R2\$R1\${LIVE_MARK}"
      StrCpy $R3 "$R2\$R1\${LIVE_MARK}"
      ; Opened without sharing only when no live installer holds it open.
      System::Call 'kernel32::CreateFileW(w R3, i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .R3'
      ${If} $R3 <> -1
        System::Call 'kernel32::CloseHandle(p R3)'
        RMDir /r "$R2\$R1"
      ${EndIf}
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
  Pop $R3
  Pop $R1
  Pop $R0
FunctionEnd

; The mark goes before the installer removes its plug-in folder at its end.
Function ReleaseLiveMark
  ${If} $LiveMark != ""
    FileClose $LiveMark
  ${EndIf}
  StrCpy $LiveMark ""
FunctionEnd

; An upgrade that ends early leaves the old launcher whole and starts it again,
; saying why (the launcher reads a fixed set of reasons).
Function RestartOldLauncher
  ${If} $Upgrade = 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
    !insertmacro StartProgram '"$INSTDIR\${EXE}" /upgradefailed=$FailReason' "$INSTDIR" 0
  ${EndIf}
FunctionEnd

Function .onInstFailed
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${ASIDE}"
  Call RestartOldLauncher
  Call ReleaseLiveMark
FunctionEnd

Function .onInstSuccess
  Call ReleaseLiveMark
FunctionEnd

Function .onGUIEnd
  Call ReleaseLiveMark
FunctionEnd

Function StartLauncher
  !insertmacro StartProgram '"$INSTDIR\${EXE}"' "$INSTDIR" 0
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $Upgrade 0
  StrCpy $FailReason "error"
  Call MarkAndSweepPluginFolders
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ; The launcher downloads its upgrade into its upgrade folder and starts it from there,
  ; hidden: no pages then, even when no install entry is found (the default folder).
  ${If} $EXEDIR == "${DATA_FOLDER}\Upgrade"
    StrCpy $Upgrade 1
    SetSilent silent
  ${EndIf}
  Call Recover
FunctionEnd

; Puts the staged files in place, each with one rename over the old one, the exe
; first. When the uninstaller cannot be replaced, the copy of the old exe goes back
; over the new one, so the install is the old files or the new ones. $0 is 1 on success.
Function SwapIn
  StrCpy $0 0
  !insertmacro ReplaceFile "$INSTDIR\${STAGE}\${EXE}" "$INSTDIR\${EXE}"
  ${If} $1 = 0
    Return
  ${EndIf}
  Call SetDisplayVersion
  !insertmacro ReplaceFile "$INSTDIR\${STAGE}\${UNINSTALLER}" "$INSTDIR\${UNINSTALLER}"
  ${If} $1 = 1
    StrCpy $0 1
    Return
  ${EndIf}
  FileOpen $3 "$INSTDIR\${RESTORE}" w
  FileClose $3
  Delete "$INSTDIR\${READY}"
  !insertmacro ReplaceFile "$INSTDIR\${ASIDE}\${EXE}" "$INSTDIR\${EXE}"
  Call SetDisplayVersion
FunctionEnd

; An earlier run that was ended halfway (killed, or the power went) left its folders:
; its swap is finished, or undone when it had begun to undo it, before anything else.
Function Recover
  ${If} ${FileExists} "$INSTDIR\${RESTORE}"
    !insertmacro ReplaceFile "$INSTDIR\${ASIDE}\${EXE}" "$INSTDIR\${EXE}"
    !insertmacro ReplaceFile "$INSTDIR\${ASIDE}\${UNINSTALLER}" "$INSTDIR\${UNINSTALLER}"
  ${ElseIf} ${FileExists} "$INSTDIR\${READY}"
    Call SwapIn
  ${EndIf}
  ; The new files' folder goes first: without READY the copies are only copies.
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${ASIDE}"
  ; A kill between a swap and its entry left that stale.
  ReadRegStr $R0 HKCU "${UNINST_KEY}" "DisplayVersion"
  ${If} $R0 != ""
    Call SetDisplayVersion
  ${EndIf}
FunctionEnd

; Before anything is unpacked: room for the new files beside the old ones and for
; the copies of the old ones. Aborts (.onInstFailed) when there is not.
Function CheckFreeSpace
  Push $R0
  Push $R1
  Push $R2
  CreateDirectory "$INSTDIR"
  ; In KB: the new exe, the uninstaller and some slack, twice when copies of the old
  ; files go aside too.
  SectionGetSize 0 $R0
  IntOp $R0 $R0 + 512
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    IntOp $R0 $R0 * 2
  ${EndIf}
  System::Call 'kernel32::GetDiskFreeSpaceExW(w "$INSTDIR", *l .R1, p 0, p 0) i .R2'
  ${If} $R2 <> 0
    System::Int64Op $R1 / 1024
    Pop $R1
    System::Int64Op $R1 < $R0
    Pop $R2
    ${If} $R2 <> 0
      StrCpy $FailReason "nospace"
      Pop $R2
      Pop $R1
      Pop $R0
      MessageBox MB_OK|MB_ICONSTOP "磁盘空间不足，${PRODUCT} 未安装。请清理 $INSTDIR 所在的磁盘后重试。" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Section "Install"
  SetShellVarContext current
  !insertmacro CloseLaunchers

  ; A launcher that held a file a moment ago has gone now.
  Call Recover
  Call CheckFreeSpace

  ; The new files first go beside the old ones, and copies of the old ones aside.
  ClearErrors
  SetOutPath "$INSTDIR\${STAGE}"
  File "${PAYLOAD}\${EXE}"
  WriteUninstaller "$INSTDIR\${STAGE}\${UNINSTALLER}"
  CreateDirectory "$INSTDIR\${ASIDE}"
  SetOutPath "$INSTDIR"
  StrCpy $0 0
  ${IfNot} ${Errors}
    StrCpy $1 1
    !insertmacro CopyAside "${EXE}"
    !insertmacro CopyAside "${UNINSTALLER}"
    ${If} $1 = 1
      !insertmacro FlushFile "$INSTDIR\${STAGE}\${EXE}"
      !insertmacro FlushFile "$INSTDIR\${STAGE}\${UNINSTALLER}"
      ClearErrors
      FileOpen $3 "$INSTDIR\${READY}" w
      FileClose $3
      ${IfNot} ${Errors}
        Call SwapIn
      ${EndIf}
    ${EndIf}
  ${EndIf}
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${ASIDE}"
  ${If} $0 = 0
    MessageBox MB_OK|MB_ICONSTOP "无法替换 $INSTDIR 中的文件，${PRODUCT} 未更新。请关闭正在使用这些文件的程序后重试。" /SD IDOK
    ; The previous version is complete: the player carries on with it.
    StrCpy $FailReason "files"
    Call RestartOldLauncher
    Call ReleaseLiveMark
    SetErrorLevel 2
    Quit
  ${EndIf}

  ; An upgrade does not bring back a desktop shortcut the player deleted.
  ${If} $Upgrade = 0
  ${OrIf} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  ${EndIf}
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\卸载 ${PRODUCT}.lnk" "$INSTDIR\${UNINSTALLER}"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  IntFmt $2 "0x%08X" $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $2

  ; The install report tells an upgrade (1) from a fresh install (0). The launcher
  ; keeps it in its settings: they have one writer.
  !insertmacro StartProgram '"$INSTDIR\${EXE}" /setupsucc /installtype=$Upgrade' "$INSTDIR" 120000

  ${If} $Upgrade = 1
    !insertmacro StartProgram '"$INSTDIR\${EXE}"' "$INSTDIR" 0
  ${ElseIf} ${Silent}
    ${GetParameters} $2
    ClearErrors
    ${GetOptions} $2 "/run" $3
    ${IfNot} ${Errors}
      !insertmacro StartProgram '"$INSTDIR\${EXE}"' "$INSTDIR" 0
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro CloseLaunchers
  ; The uninstall report goes out while the program is still there.
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    !insertmacro StartProgram '"$INSTDIR\${EXE}" /uninstallsucc' "$INSTDIR" 90000
  ${EndIf}

  ; Start at logon only when it starts this install.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrCpy $1 '"$INSTDIR\${EXE}"'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $0 != ""
  ${AndIf} $3 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  DeleteRegValue HKCU "${FEATURE_KEY}" "${EXE}"

  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${ASIDE}"
  RMDir "$INSTDIR"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\卸载 ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  RMDir /r "${DATA_FOLDER}\Upgrade"
  ; Crash dumps were for support; the settings file and the log stay. They live in
  ; the local application data (earlier versions: the data folder).
  RMDir /r "${DATA_FOLDER}\Dumps"
  RMDir /r "$LOCALAPPDATA\Quovi\orv\Dumps"
  RMDir "$LOCALAPPDATA\Quovi\orv"
  RMDir "$LOCALAPPDATA\Quovi"
  ; The installers' own temporary folder, once no installer has a folder in it.
  RMDir "$TEMP\${PLUGINS_PARENT}"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
