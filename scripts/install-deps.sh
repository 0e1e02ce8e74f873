#!/usr/bin/env bash
# Installs every Debian package and npm package that building and testing Tirvel needs.
# Idempotent: when everything is present it only asks dpkg and compares two time stamps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
    # build
    g++ make cmake ninja-build pkg-config clang-format
    libsqlite3-dev libssl-dev nlohmann-json3-dev libhowardhinnant-date-dev tzdata libicu-dev libcurl4-openssl-dev libarchive-dev
    qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin libgl-dev libxkbcommon-dev
    # the glow windows' Wayland shell integration: Qt's Wayland client, Qt's private base headers, wayland-client
    qt6-wayland qt6-wayland-dev qt6-base-private-dev libwayland-dev
    # KDE Plasma's window list (for the full-screen hold): its protocol, turned into code by wayland-scanner
    plasma-wayland-protocols libwayland-bin
    libxcb1-dev libxcb-keysyms1-dev libxcb-screensaver0-dev
    nodejs
    # tests
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb openbox xcompmgr xdotool wmctrl imagemagick x11-utils x11-xserver-utils trayer sqlite3 desktop-file-utils libglib2.0-bin
    # a Wayland session for the e2e suite: sway (headless), XWayland, screenshots, Qt's Wayland platform
    sway xwayland grim dbus-daemon
    # and KDE Plasma's compositor (headless), for its window list, with its portal for the chords
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
    # and GNOME's (GNOME Shell, headless; its media-keys daemon and the schemas of its keyboard settings, for the chords'
    # custom shortcuts; the AppIndicator extension)
    gnome-shell gnome-settings-daemon gnome-settings-daemon-common gnome-shell-extension-appindicator
    # packages and their signatures (also the updater's tests); the Debian package, its checks and the man page's
    minisign openssl binutils dpkg-dev fakeroot lintian appstream man-db
    # the Windows build's check from Linux: MinGW-w64's compiler and resource compiler, Wine to run the Win32 tests
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
)

# The shell integration's base classes are private to Qt: their headers come from Debian's source package of the
# installed Qt (scripts/qtwayland-headers.sh), which needs a deb-src line for the suite this machine runs.
src_list=/etc/apt/sources.list.d/tirvel-deb-src.sources
if ! apt-get source --print-uris -qq qt6-wayland >/dev/null 2>&1; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "install-deps: adding Debian's source packages for $suite ($src_list)"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
        http://deb.debian.org/debian "$suite $suite-updates" "$keyring" \
        http://deb.debian.org/debian-security "$suite-security" "$keyring" | "${sudo[@]}" tee "$src_list" >/dev/null
    "${sudo[@]}" apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)

if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by each folder's lockfile; reinstalled only when the lockfile is newer than the install.
for dir in web tests/e2e; do
    lock="$root/$dir/package-lock.json"
    stamp="$root/$dir/node_modules/.package-lock.json"
    if [[ ! -f "$stamp" || "$lock" -nt "$stamp" ]]; then
        echo "install-deps: npm ci in $dir"
        (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
done
