import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { binary, type XServer } from './program';
import { clientSession, compositor, written } from './wayland';

/**
 * KDE Plasma's compositor of a test's own: KWin without a screen (`--virtual`, software compositing), with XWayland,
 * its own session bus, 1600×900. KWin lists the session's windows only to programs whose desktop entry asks for
 * that list (X-KDE-Wayland-Interfaces); `listedTo` are the executables given the program's desktop entry, as
 * installing it does.
 */
export type KWin = {
  /** The Wayland socket, as a full path. */
  wayland: string;
  xwayland: XServer;
  /** What a program of the session finds in its environment to reach the compositor (with `xwayland` for X11). */
  session: Record<string, string>;
  /** The session's bus, where the desktop's portal (xdg-desktop-portal with KDE's backend) starts when asked for. */
  bus: string;
  /** A chord ("ctrl+shift+d") pressed on the seat through KWin's fake input: resolves once KWin has it. */
  keys: (chord: string) => void;
  stop: () => void;
};

export async function startKWin(listedTo: string[]): Promise<KWin> {
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-kwin-'));
  const applications = join(dir, 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  // The program's own desktop entry, naming the executable by its path as installing it does.
  const entry = readFileSync(join(import.meta.dirname, '../../../packaging/tirvel.desktop'), 'utf8');
  listedTo.forEach((exe, i) => writeFileSync(join(applications, `listed-${i}.desktop`), entry.replace(/^Exec=tirvel$/m, `Exec=${exe}`)));
  // The suite's key presses, through the fake input that KWin offers only to a program whose entry asks for it.
  const keysHelper = join(dirname(binary), 'tirvel_e2e_kwin_keys');
  writeFileSync(
    join(applications, 'keys.desktop'),
    ['[Desktop Entry]', 'Type=Application', 'Name=Keys', `Exec=${keysHelper}`, 'NoDisplay=true', 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input', ''].join('\n'),
  );
  // Debian's kwin_wayland carries a file capability (to raise its own priority) that this sandbox's bounding set
  // lacks, so the kernel refuses to start it; a copy carries none.
  const kwin = join(dir, 'kwin_wayland');
  copyFileSync('/usr/bin/kwin_wayland', kwin);
  const displayFile = join(dir, 'display');
  const busFile = join(dir, 'bus');
  const env = [
    `PATH=${process.env.PATH}`, `HOME=${dir}`, `XDG_RUNTIME_DIR=${dir}`, `XDG_DATA_DIRS=${join(dir, 'share')}:/usr/share`,
    `XDG_CONFIG_HOME=${join(dir, 'config')}`, `XDG_CACHE_HOME=${join(dir, 'cache')}`, 'XDG_CURRENT_DESKTOP=KDE', 'KWIN_COMPOSE=Q',
  ];
  // KWin's first child tells the bus what the services it starts (the portal) need, and writes down XWayland's
  // display and the bus for the suite.
  const first = [
    `dbus-update-activation-environment WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=wayland DISPLAY="$DISPLAY"`,
    `echo "$DBUS_SESSION_BUS_ADDRESS" > ${busFile}`,
    `echo "$DISPLAY" > ${displayFile}`,
  ].join('; ');
  const child: ChildProcess = spawn(
    'env',
    ['-i', ...env, 'dbus-run-session', '--', kwin, '--virtual', '--xwayland', '--no-lockscreen', '--socket', 'wayland-0',
      '--width', '1600', '--height', '900', `sh -c '${first}'`],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true, cwd: dir },
  );
  const { wayland, display, stop } = await compositor(child, dir, 'wayland-0', displayFile);
  const session = clientSession(wayland);
  return {
    wayland,
    xwayland: { display, stop },
    session,
    bus: written(busFile),
    keys: (chord) => execFileSync(keysHelper, [chord], { env: { ...process.env, ...session }, stdio: ['ignore', 'ignore', 'inherit'] }),
    stop,
  };
}
