# Builds the Windows package: the installer tirvel-<version>-windows-x86_64-setup.exe and, given the release key,
# its minisign signature and the manifest entry for the update server.
#
# Runs on Windows only (PowerShell 7), after the build described in README.md ("Building on Windows"), and needs
# Qt's windeployqt, Inno Setup 6 (ISCC.exe) and, to sign, minisign on PATH. This project's CI cannot run it.
#
#   pwsh scripts/package-windows.ps1 -Build build/windows-msvc -Version 26.5.10 `
#        [-Key release.key -UrlBase https://updates.example/download]
param(
    [Parameter(Mandatory)] [string] $Build,
    [Parameter(Mandatory)] [string] $Version,
    [string] $Key = "",
    [string] $UrlBase = "",
    [string] $Out = "build/package"
)
$ErrorActionPreference = "Stop"
$root = Resolve-Path "$PSScriptRoot/.."
if ($Key -and -not $UrlBase) { throw "-Key needs -UrlBase (where the package will be served)" }

# The two programs and everything they load, in one folder.
$stage = Join-Path ([System.IO.Path]::GetTempPath()) ("tirvel-stage-" + [guid]::NewGuid())
New-Item -ItemType Directory -Path $stage | Out-Null
try {
    foreach ($exe in "tirvel.exe", "tirvel-views.exe") { Copy-Item (Join-Path $Build "Release/$exe") $stage }
    # vcpkg's libraries beside them (curl is loaded at run time, so windeployqt does not see it).
    Copy-Item (Join-Path $Build "Release/*.dll") $stage
    & windeployqt --release --no-translations --no-system-d3d-compiler (Join-Path $stage "tirvel-views.exe")
    if ($LASTEXITCODE) { throw "windeployqt failed" }
    & windeployqt --release --no-translations (Join-Path $stage "tirvel.exe")
    if ($LASTEXITCODE) { throw "windeployqt failed" }

    New-Item -ItemType Directory -Force -Path $Out | Out-Null
    & ISCC.exe "/DAppVersion=$Version" "/DStage=$stage" "/O$(Resolve-Path $Out)" (Join-Path $root "packaging/windows/tirvel.iss")
    if ($LASTEXITCODE) { throw "Inno Setup failed" }
} finally {
    Remove-Item -Recurse -Force $stage
}

$platform = "windows-x86_64"
$name = "tirvel-$Version-$platform-setup.exe"
$package = Join-Path $Out $name
Write-Output $package
if (-not $Key) { exit 0 }

# The trusted comment names the version and the platform: the updater refuses a signature made for another.
& minisign -S -s $Key -m $package -x "$package.minisig" -t "tirvel $Version $platform"
if ($LASTEXITCODE) { throw "minisign failed" }
$entry = @{ $platform = @{ url = "$($UrlBase.TrimEnd('/'))/$name"
                           signature = [Convert]::ToBase64String([IO.File]::ReadAllBytes("$package.minisig")) } }
# This platform's entry of latest.json's "platforms"; the release merges it with the Linux one (scripts/package.sh).
$entry | ConvertTo-Json | Set-Content -Encoding utf8 (Join-Path $Out "latest.$platform.json")
Write-Output "$package.minisig"
Write-Output (Join-Path $Out "latest.$platform.json")
