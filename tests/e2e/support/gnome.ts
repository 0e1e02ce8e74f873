import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { binary, freshHome, pixel, shotsDir, waitFor, type XServer } from './program';
import { clientSession, sessionUser, written } from './wayland';

/**
 * GNOME of a test's own: the real GNOME Shell without a screen (`--headless`, one virtual 1600×900 monitor), as the
 * desktop's user (see `sessionUser`), with its own session bus and an empty bus standing for the system's, and
 * XWayland unless asked otherwise. Its settings are GLib's key-file backend in `home`, which is the desktop user's
 * home (data, config, run): a program launched with that home, as that user, is the user's own, the one that
 * `tirvel --dismiss` run by the desktop reaches. Hot corners are off (the input helper pushes the pointer to the top
 * left corner before each move) and the overview that GNOME Shell opens at start-up is closed before this resolves.
 * Clicks and keys come through Mutter's remote-desktop interface and screenshots through GNOME Shell's own
 * (`tirvel_e2e_mutter_input`).
 */
export type Gnome = {
  wayland: string;
  /** XWayland, unless started without it. */
  xwayland?: XServer;
  home: string;
  /** What a program of the session finds in its environment (with `xwayland` for X11). */
  session: Record<string, string>;
  /** What GNOME Shell logged so far. */
  log: () => string;
  click: (x: number, y: number) => Promise<void>;
  keys: (chord: string) => Promise<void>;
  /** A screenshot of the screen as GNOME Shell draws it, kept for looking at. */
  screenshot: (name: string) => Promise<string>;
  /** Starts a program of the desktop's own beside GNOME Shell (as gnome-session would): ended with the session. */
  companion: (command: string, args?: string[]) => ChildProcess;
  stop: () => void;
};

export const appIndicatorExtension = 'ubuntu-appindicators@ubuntu.com';

let shots = 0;

export async function startGnome(options: { xwayland?: boolean; extensions?: string[]; settings?: string[] } = {}): Promise<Gnome> {
  const home = freshHome();
  const [run, config] = [join(home, 'run'), join(home, 'config')];
  const keyfile = join(config, 'glib-2.0', 'settings', 'keyfile');
  mkdirSync(dirname(keyfile), { recursive: true });
  writeFileSync(
    keyfile,
    [
      '[org/gnome/desktop/interface]',
      'enable-hot-corners=false',
      '[org/gnome/shell]',
      `enabled-extensions=[${(options.extensions ?? []).map((e) => `'${e}'`).join(', ')}]`,
      "welcome-dialog-last-shown-version='99'",
      '[org/gnome/desktop/lockdown]',
      'disable-lock-screen=true',
      '[org/gnome/desktop/screensaver]',
      'lock-enabled=false',
      ...(options.settings ?? []),
    ].join('\n') + '\n',
  );
  sessionUser.own(home);
  chmodSync(home, 0o755);
  const busFile = join(run, 'bus');
  const env = {
    PATH: process.env.PATH!, HOME: home, XDG_RUNTIME_DIR: run, XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(home, 'data'),
    GSETTINGS_BACKEND: 'keyfile', DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(run, 'system_bus')}`,
  };
  const shell = [
    'gnome-shell', '--headless', '--wayland', '--virtual-monitor', '1600x900', '--wayland-display', 'wayland-0',
    ...(options.xwayland === false ? ['--no-x11'] : []),
  ].join(' ');
  // The system bus is an empty one: GNOME Shell asks it for logind and the like, and carries on without them.
  const script = [
    `dbus-daemon --session --address=${env.DBUS_SYSTEM_BUS_ADDRESS} --nofork >/dev/null 2>&1 &`,
    `exec dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" > ${busFile}; exec ${shell}'`,
  ].join('\n');
  const [command, ...asUser] = [...sessionUser.as, 'env'];
  const child = spawn(command, [...asUser, '-i', ...Object.entries(env).map(([k, v]) => `${k}=${v}`), 'sh', '-c', script], {
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let log = '';
  createInterface({ input: child.stderr! }).on('line', (line) => (log += line + '\n'));
  const companions: ChildProcess[] = [];
  const stopShell = () => {
    for (const c of companions) c.kill();
    try {
      process.kill(-child.pid!, 'SIGTERM');
    } catch {
      // gone already
    }
  };
  const fail = (what: string) => {
    stopShell();
    throw new Error(`GNOME Shell ${what}:\n${log}`);
  };
  const wayland = join(run, 'wayland-0');
  if (!(await waitFor(() => log.includes('GNOME Shell started') && existsSync(wayland) && written(busFile) !== '', 60_000))) fail('did not start');
  const bus = written(busFile);

  let xwayland: XServer | undefined;
  const session: Record<string, string> = { ...clientSession(wayland), XDG_CURRENT_DESKTOP: 'GNOME', GSETTINGS_BACKEND: 'keyfile' };
  if (options.xwayland !== false) {
    const display = log.match(/Using public X11 display (:\d+)/)?.[1];
    // Mutter writes one cookie file for XWayland's public display and one for its own services' display.
    const cookies = readdirSync(run).filter((f) => f.startsWith('.mutter-Xwaylandauth.')).map((f) => join(run, f));
    const cookie = cookies.find((f) => answers(display, f));
    if (!display || !cookie) fail('has no XWayland');
    xwayland = { display: display!, stop: stopShell };
    session.XAUTHORITY = cookie!;
  }

  // The session bus admits the desktop's user alone: the input helper is theirs, from a folder they can reach.
  const helper = join(home, 'tirvel_e2e_mutter_input');
  copyFileSync(join(dirname(binary), 'tirvel_e2e_mutter_input'), helper);
  chmodSync(helper, 0o755);
  const [inputCommand, ...inputArgs] = [...sessionUser.as, 'env', `DBUS_SESSION_BUS_ADDRESS=${bus}`, helper];
  const input = spawn(inputCommand, inputArgs, { env: { ...process.env, ...session }, stdio: ['pipe', 'pipe', 'inherit'] });
  const answersOf: string[] = [];
  createInterface({ input: input.stdout! }).on('line', (line) => answersOf.push(line));
  const stop = () => {
    input.kill();
    stopShell();
    rmSync(home, { recursive: true, force: true });
  };
  if (!(await waitFor(() => answersOf.length > 0, 10_000)) || answersOf[0] !== 'ready') {
    stop();
    throw new Error(`Mutter's remote desktop did not start: ${answersOf.join(' ')}`);
  }
  const act = async (line: string) => {
    const before = answersOf.length;
    input.stdin!.write(`${line}\n`);
    if (!(await waitFor(() => answersOf.length > before, 10_000)) || answersOf[before] !== 'done') throw new Error(`${line}: ${answersOf[before] ?? 'no answer'}`);
  };
  const screenshot = async (name: string) => {
    // GNOME Shell writes the file itself, as the desktop's user: into that user's home first.
    const own = join(home, `shot-${++shots}.png`);
    await act(`screenshot ${own}`);
    mkdirSync(shotsDir, { recursive: true });
    const file = join(shotsDir, `${name}.png`);
    copyFileSync(own, file);
    return file;
  };
  const gnome: Gnome = {
    wayland,
    xwayland,
    home,
    session,
    log: () => log,
    click: (x, y) => act(`click ${x} ${y}`),
    keys: (chord) => act(`keys ${chord}`),
    screenshot,
    companion: (program, args = []) => {
      const [c, ...a] = [...sessionUser.as, 'env', ...Object.entries({ ...env, ...session, DBUS_SESSION_BUS_ADDRESS: bus }).map(([k, v]) => `${k}=${v}`), program, ...args];
      const started = spawn(c, a, { stdio: 'ignore' });
      companions.push(started);
      return started;
    },
    stop,
  };
  // GNOME Shell opens the overview at start-up: Escape closes it, and the desktop's background shows at its edge.
  await gnome.keys('escape');
  if (!(await waitFor(async () => isDesktop(pixel(await gnome.screenshot('gnome-started'), 5, 450)), 20_000))) {
    stop();
    throw new Error('GNOME Shell did not leave its overview');
  }
  return gnome;
}

/** Whether `display` answers a client with `cookie`. */
function answers(display: string | undefined, cookie: string): boolean {
  if (!display) return false;
  try {
    execFileSync('xdpyinfo', [], { env: { ...process.env, DISPLAY: display, XAUTHORITY: cookie }, stdio: 'ignore', timeout: 10_000 });
    return true;
  } catch {
    return false;
  }
}

// GNOME's default background where its picture cannot be read (Debian 12's WebP one, without a WebP loader): a
// plain blue; the overview's is a dark grey.
const isDesktop = ([r, , b]: [number, number, number]) => b > r + 60;
