#!/usr/bin/env bash
# Qt's Wayland shell-integration headers, for the view host's layer-shell plugin: that API is private to Qt, and
# Debian 12 ships no package of its headers, so they are taken from Debian's source package of the very Qt version
# installed (the install script adds the deb-src line for it). Writes <dest>/QtWaylandClient/private/*.h.
set -euo pipefail
dest=${1:?usage: qtwayland-headers.sh <dest>}
read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libqt6waylandclient6)
upstream=${version%-*}
upstream=${upstream#*:}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only -qq "$source=$version" 2>/dev/null) || {
    echo "qtwayland-headers: cannot fetch Debian's source of $source $version (is a deb-src line set? run make deps)" >&2
    exit 1
}
tar -xf "$work/${source}_${upstream}.orig.tar.xz" -C "$work" --wildcards --strip-components=3 \
    '*/src/client/qwaylandshellsurface_p.h' '*/src/client/shellintegration/qwaylandshellintegration_p.h' \
    '*/src/client/shellintegration/qwaylandshellintegrationplugin_p.h'
mkdir -p "$dest/QtWaylandClient/private"
cp "$work"/qwaylandshellsurface_p.h "$work"/shellintegration/*.h "$dest/QtWaylandClient/private/"
echo "$version" > "$dest/QtWaylandClient/private/source-version.txt"
