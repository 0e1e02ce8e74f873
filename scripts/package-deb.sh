#!/usr/bin/env bash
# Builds the Debian package build/package/tirvel_<version>_<arch>.deb from a release build with the updater off (the
# package manager updates the program): both programs, the desktop entry, the icons, the software centre's metadata,
# the man page, and Depends computed from the shared libraries. With --check it then runs lintian (failing on
# errors), compares the package's file list, lets apt resolve its dependencies, unpacks it and runs the unpacked
# program: --version, and a start under a private X server whose view host is the packaged one.
#
#   scripts/package-deb.sh [--build-dir build/deb] [--out build/package] [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build/deb" out="$root/build/package" check=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) build=$2; shift ;;
        --out) out=$2; shift ;;
        --check) check=1 ;;
        *) echo "package-deb: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

# -O2 as the everyday build has it (GCC 12 at -O3 warns falsely inside std::string), with Debian's hardening.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection" \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" \
    -DCMAKE_INSTALL_PREFIX=/usr -DTIRVEL_UPDATER=OFF -DTIRVEL_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tirvel tirvel-views

version=$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' "$build/generated/tirvel_version.h")
released=$(sed -n 's/^set(TIRVEL_RELEASE_DATE "\(.*\)")/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$out/tirvel_${version}_${arch}.deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
mkdir -p "$stage" "$out"
chmod 0755 "$stage"
umask 022
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null

# Debian's places for the man page, the copyright and the changelog (of a native package).
gzip -9n "$stage/usr/share/man/man1/tirvel.1"
doc="$stage/usr/share/doc/tirvel"
mkdir -p "$doc"
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
printf 'tirvel (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- The Tirvel developers <packages@tirvel.app>  %s\n' \
    "$version" "$version" "$(LC_ALL=C date -u -R -d "$released 12:00")" | gzip -9n > "$doc/changelog.gz"

# Depends: what the two programs link, as dpkg-shlibdeps finds it, and what they start or load by name: the web
# engine's helper process. (libcurl is loaded by name only for updates, which this build does not make.)
mkdir -p "$work/src/debian"
printf 'Source: tirvel\n\nPackage: tirvel\nArchitecture: any\n' > "$work/src/debian/control"
plugin=usr/libexec/tirvel/plugins/wayland-shell-integration/libtirvel-layer-shell.so
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$stage/usr/bin/tirvel" "$stage/usr/libexec/tirvel/tirvel-views" \
    "$stage/$plugin" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
# The web engine's helper process is started by name, not linked: named unless the libraries already bring it.
depends=$shlibs
[[ $depends == *libqt6webenginecore6-bin* ]] || depends+=", libqt6webenginecore6-bin"
# Qt's Wayland platform is loaded by name; the Wayland shell integration uses Qt's private API, so it holds only
# with the Qt Wayland release whose headers it was built from.
qt_wayland=$(sed 's/-[^-]*$//; s/^[0-9]*://' "$build/qtwayland-private/QtWaylandClient/private/source-version.txt")
depends+=", qt6-wayland, libqt6waylandclient6 (>= $qt_wayland), libqt6waylandclient6 (<< $qt_wayland.0~)"
# The zone rules are read from the system's zone database.
depends+=", tzdata"
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: tirvel
Version: $version
Architecture: $arch
Maintainer: The Tirvel developers <packages@tirvel.app>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Homepage: https://tirvel.app/
Description: calm reminders that glow along the edges of the screen
 Tirvel reminds you of breaks, water, posture or anything else on a schedule
 (five-field cron expressions, in UTC or in your own time zone), without
 pop-ups: when a reminder falls due, a soft coloured glow appears along the
 edges of the screen and stays until you dismiss it with a global shortcut,
 from the tray, or after a time-out. It never takes the keyboard focus.
 .
 A command line (tirvel --status, --pause, --resume, --dismiss, --undo,
 --list) talks to the running program, for scripts and key bindings.
CONTROL
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package-deb: $deb"
[[ $check -eq 1 ]] || exit 0

echo "package-deb: lintian"
lintian_failed=0
report=$(lintian --fail-on error --display-info --pedantic --tag-display-limit 0 "$deb" 2>&1) || lintian_failed=1
grep -v '^running with root privileges' <<<"$report" || true
[[ $lintian_failed -eq 0 ]] || { echo "package-deb: lintian reports errors" >&2; exit 1; }

expected="./usr/bin/tirvel
./usr/libexec/tirvel/plugins/wayland-shell-integration/libtirvel-layer-shell.so
./usr/libexec/tirvel/tirvel-views
./usr/share/applications/tirvel.desktop
./usr/share/doc/tirvel/changelog.gz
./usr/share/doc/tirvel/copyright
./usr/share/icons/hicolor/256x256/apps/tirvel.png
./usr/share/icons/hicolor/scalable/apps/tirvel.svg
./usr/share/man/man1/tirvel.1.gz
./usr/share/metainfo/app.tirvel.desktop.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
echo "package-deb: files"
dpkg-deb -c "$deb" | awk '{print "  " $1, $3, $6}'
if [[ "$files" != "$expected" ]]; then
    echo "package-deb: the file list differs from the expected one:" >&2
    diff <(echo "$expected") <(echo "$files") >&2 || true
    exit 1
fi
dpkg-deb -f "$deb" Depends | grep -q 'libqt6webenginecore6 ' || { echo "package-deb: no web engine in Depends" >&2; exit 1; }
echo "package-deb: Depends: $(dpkg-deb -f "$deb" Depends)"
apt-get install --simulate -qq "$deb" >/dev/null || { echo "package-deb: apt cannot resolve the dependencies" >&2; exit 1; }

unpacked="$work/root"
dpkg -x "$deb" "$unpacked"
# The desktop entry names the program by its path (KDE Plasma lists its windows only to a program named so).
grep -qx 'Exec=/usr/bin/tirvel' "$unpacked/usr/share/applications/tirvel.desktop" \
    || { echo "package-deb: the desktop entry does not name /usr/bin/tirvel" >&2; exit 1; }
desktop-file-validate "$unpacked/usr/share/applications/tirvel.desktop"
got=$("$unpacked/usr/bin/tirvel" --version)
[[ "$got" == "tirvel $version" ]] || { echo "package-deb: --version said \"$got\"" >&2; exit 1; }
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/app.tirvel.desktop.metainfo.xml" >/dev/null

# A start of the unpacked program in a private X session: it answers the command line, and its settings window
# comes from the packaged view host in libexec.
display=120
while [[ -e /tmp/.X${display}-lock || -e /tmp/.X11-unix/X${display} ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home="$work/home"
mkdir -p "$home/data" "$home/config" "$home/run"
chmod 0700 "$home/run"
export DISPLAY=":$display" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$unpacked/usr/bin/tirvel" >"$work/run.log" 2>&1 &
program=$!
stop() { kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; }
status=""
for _ in $(seq 100); do
    status=$("$unpacked/usr/bin/tirvel" --status 2>/dev/null) && break
    sleep 0.2
done
views=0
for _ in $(seq 100); do
    pgrep -f "^$unpacked/usr/libexec/tirvel/tirvel-views" >/dev/null && { views=1; break; }
    sleep 0.2
done
stop
if [[ "$status" != "Tirvel is running; no reminders on." || $views -ne 1 ]]; then
    echo "package-deb: the unpacked program did not run as it should (status \"$status\", view host $views)" >&2
    cat "$work/run.log" >&2
    exit 1
fi
echo "package-deb: the unpacked program runs: $status"
