#!/usr/bin/env bash
# Runs the end-to-end suite against the real program in a private X session: Xvfb (1600×900), openbox as the
# window manager, xcompmgr so that translucent overlays blend, and trayer as the tray host.
# Screenshots land in build/e2e-shots/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

display=90
while [[ -e /tmp/.X${display}-lock || -e /tmp/.X11-unix/X${display} ]]; do display=$((display + 1)); done
export DISPLAY=:${display}

pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

# Xvfb's screen saver would start after ten minutes without input, and every glow due from then on would wait as
# "screen locked": `-s 0` switches it off (this Xvfb ignores `xset s off`); the one test that wants it starts it.
Xvfb "$DISPLAY" -screen 0 1600x900x24 -nolisten tcp -s 0 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xset q | grep -q 'timeout:  0 ' || { echo "e2e: the X server's screen saver is not off" >&2; exit 1; }
openbox >/dev/null 2>&1 &
pids+=($!)
xcompmgr -n >/dev/null 2>&1 &
pids+=($!)
# A tray host at the top right, so that the program's tray icon has somewhere to live.
trayer --edge top --align right --widthtype request --height 32 --SetDockType false --transparent false >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# Outside a D-Bus session Qt would start a bus daemon that outlives the run.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export TIRVEL_BIN="${TIRVEL_BIN:-$root/build/tirvel_e2e}" E2E_SHOTS="$root/build/e2e-shots"
rm -rf "$E2E_SHOTS"
cd "$root/tests/e2e"
npx --no-install playwright test "$@"
