; The Windows package: a per-user installer built with Inno Setup 6 by scripts/package-windows.ps1 (on Windows only).
; It installs without administrator rights into %LOCALAPPDATA%\Programs\Tirvel. The updater starts it with
; /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS: it closes the running copy through the Restart Manager,
; replaces the files (rolling back on failure, so the installed copy stays runnable) and starts the new version
; minimized. The user's data (%APPDATA%\app.tirvel.desktop) is never touched, not even by the uninstaller.
#ifndef AppVersion
  #error Pass /DAppVersion=<version> /DStage=<folder with tirvel.exe, tirvel-views.exe and Qt's files>
#endif

[Setup]
AppId={{6B0C8F0E-4E3A-4C55-9B7E-2F1D0C7A9E31}
AppName=Tirvel
AppVersion={#AppVersion}
AppPublisher=Tirvel
AppPublisherURL=https://tirvel.app
DefaultDirName={localappdata}\Programs\Tirvel
DisableDirPage=yes
DisableProgramGroupPage=yes
PrivilegesRequired=lowest
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
MinVersion=10.0
CloseApplications=force
RestartApplications=no
SetupIconFile=tirvel.ico
UninstallDisplayIcon={app}\tirvel.exe
OutputBaseFilename=tirvel-{#AppVersion}-windows-x86_64-setup
Compression=lzma2
SolidCompression=yes
WizardStyle=modern

[Files]
Source: "{#Stage}\*"; DestDir: "{app}"; Flags: recursesubdirs ignoreversion

[Icons]
Name: "{userprograms}\Tirvel"; Filename: "{app}\tirvel.exe"

[Run]
; After an update (silent): the new version, in the tray. After a first install: the settings window, if wanted.
Filename: "{app}\tirvel.exe"; Parameters: "--minimized"; Flags: nowait; Check: WizardSilent
Filename: "{app}\tirvel.exe"; Description: "Start Tirvel"; Flags: nowait postinstall skipifsilent

[UninstallRun]
Filename: "{cmd}"; Parameters: "/C reg delete HKCU\Software\Microsoft\Windows\CurrentVersion\Run /v Tirvel /f"; Flags: runhidden; RunOnceId: "RemoveRunKey"
