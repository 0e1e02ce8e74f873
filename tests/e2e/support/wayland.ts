import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, chownSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { binary, shotsDir, waitFor, type XServer } from './program';

/**
 * A Wayland desktop of a test's own: sway without a screen (headless, software rendering), with XWayland for X11
 * clients, its own session bus, 1600×900. sway refuses to run as root, so when the suite runs as root it runs as
 * "nobody", in a runtime folder of its own that root can still reach.
 */
export type Sway = {
  /** The Wayland socket, as a full path (WAYLAND_DISPLAY may hold one). */
  wayland: string;
  /** XWayland, as an X server a program can be pointed at; null when sway runs without it. */
  xwayland: XServer | null;
  /** What a program of the session finds in its environment to reach the compositor (with `xwayland` for X11). */
  session: Record<string, string>;
  /** A click of the left button at (x, y), from a virtual pointer: resolves once the compositor has it. */
  click: (x: number, y: number) => Promise<void>;
  /** A chord ("ctrl+shift+d") from a virtual keyboard with the "us" keymap: resolves once the compositor has it. */
  keys: (chord: string) => Promise<void>;
  /** A screenshot of the output as the compositor draws it, kept for looking at. */
  screenshot: (name: string) => string;
  stop: () => void;
};

// A Wayland client of the suite's own user: the socket by its full path, a runtime folder of its own.
const clientRuntime = mkdtempSync(join(tmpdir(), 'tirvel-wayland-client-'));
/** What a client of the suite's own user finds in its environment to reach the compositor at `wayland`. */
export const clientSession = (wayland: string) => ({ WAYLAND_DISPLAY: wayland, XDG_RUNTIME_DIR: clientRuntime });
const clientEnv = (wayland: string) => ({ ...process.env, ...clientSession(wayland) });

const nobody = () => Number(execFileSync('id', ['-u', 'nobody'], { encoding: 'utf8' }).trim());
const nogroup = () => Number(execFileSync('id', ['-g', 'nobody'], { encoding: 'utf8' }).trim());
const root = process.getuid?.() === 0;
const asNobody = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'];

/**
 * The desktop's user, the one sway runs as: a program started through `as` runs as that user, in a home (from
 * `freshHome`) that `own` has given to them. The suite's own user unless that is root.
 */
export const sessionUser = {
  as: root ? asNobody : [],
  own: (home: string) => {
    if (root) execFileSync('chown', ['-R', 'nobody:nogroup', home]);
  },
  /**
   * The folder of the build's programs (the program, its command line, its view host and that one's plugins), copied
   * where that user can run them: a checkout may lie in a folder only its owner can enter.
   */
  programs: (): string => {
    if (!root) return dirname(binary);
    const dir = mkdtempSync(join(tmpdir(), 'tirvel-programs-'));
    chmodSync(dir, 0o755);
    for (const name of [basename(binary), 'tirvel', 'tirvel-views', 'plugins']) cpSync(join(dirname(binary), name), join(dir, name), { recursive: true });
    return dir;
  },
};

/**
 * A compositor started detached (a process group of its own) with its runtime folder `dir`, once its Wayland socket
 * `socket` is there and its first child has written XWayland's display into `displayFile` (the last thing it writes;
 * with `xwayland` false, written with no display in it): the socket's full path, the display ("" without XWayland),
 * and a stop that ends the group and removes the folder. Throws, with what it logged, when it does not start.
 */
export async function compositor(
  child: ChildProcess,
  dir: string,
  socket: string,
  displayFile: string,
  xwayland = true,
): Promise<{ wayland: string; display: string; stop: () => void }> {
  let log = '';
  createInterface({ input: child.stderr! }).on('line', (line) => (log += line + '\n'));
  const stop = () => {
    try {
      process.kill(-child.pid!, 'SIGTERM');
    } catch {
      // gone already
    }
    rmSync(dir, { recursive: true, force: true });
  };
  const wayland = join(dir, socket);
  const ready = () => existsSync(wayland) && (xwayland ? written(displayFile).startsWith(':') : written(displayFile) === 'none');
  if (!(await waitFor(ready, 30_000))) {
    stop();
    throw new Error(`${child.spawnargs.join(' ')} did not start:\n${log}`);
  }
  return { wayland, display: written(displayFile), stop };
}

/** What a compositor's first child wrote into `file` (its X display, its bus), once it has. */
export const written = (file: string) => (existsSync(file) ? readFileSync(file, 'utf8').trim() : '');

/**
 * `outputs` headless outputs (HEADLESS-1, HEADLESS-2, …), each placed by `config` where it says; `xwayland: false`
 * runs it with `xwayland disable`, as a desktop set up without XWayland is (its programs find no DISPLAY).
 */
export async function startSway(config: string[] = [], outputs = 1, options: { xwayland?: boolean } = {}): Promise<Sway> {
  const withX = options.xwayland ?? true;
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-sway-'));
  if (root) chownSync(dir, nobody(), nogroup());
  chmodSync(dir, 0o700);
  const file = join(dir, 'config');
  const displayFile = join(dir, 'display');
  writeFileSync(
    file,
    [
      'output HEADLESS-1 resolution 1600x900 position 0 0',
      withX ? 'xwayland enable' : 'xwayland disable',
      'default_border none',
      // sway gives its own children XWayland's display: one of them writes it down for the suite ("none" without).
      `exec sh -c 'echo "\${DISPLAY:-none}" > ${displayFile}'`,
      ...config,
    ].join('\n') + '\n',
  );
  chmodSync(file, 0o644);
  const env = [
    `PATH=${process.env.PATH}`, `HOME=${dir}`, `XDG_RUNTIME_DIR=${dir}`,
    'WLR_BACKENDS=headless', 'WLR_RENDERER=pixman', 'WLR_LIBINPUT_NO_DEVICES=1', `WLR_HEADLESS_OUTPUTS=${outputs}`,
  ];
  const [command, ...asUser] = [...(root ? asNobody : []), 'env'];
  const sway: ChildProcess = spawn(command, [...asUser, '-i', ...env, 'dbus-run-session', '--', 'sway', '-c', file], {
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const { wayland, display, stop } = await compositor(sway, dir, 'wayland-1', displayFile, withX);
  const xwayland: XServer | null = withX ? { display, stop } : null;
  // XWayland admits its own user only; the suite's user is let in as the desktop's user would let a program in.
  if (root && xwayland) execFileSync(asNobody[0], [...asNobody.slice(1), 'env', `DISPLAY=${xwayland.display}`, 'xhost', '+si:localuser:root'], { stdio: 'ignore' });
  // The virtual pointer and keyboard stay on the seat for the session: clients see them from the start.
  const input = spawn(join(dirname(binary), 'tirvel_e2e_input'), [], { env: clientEnv(wayland), stdio: ['pipe', 'pipe', 'inherit'] });
  const answers: string[] = [];
  createInterface({ input: input.stdout! }).on('line', (line) => answers.push(line));
  const stopAll = () => {
    input.kill();
    stop();
  };
  if (!(await waitFor(() => answers.includes('ready'), 10_000))) {
    stopAll();
    throw new Error('the virtual pointer and keyboard did not start');
  }
  const act = async (line: string) => {
    const before = answers.length;
    input.stdin!.write(`${line}\n`);
    if (!(await waitFor(() => answers.length > before, 10_000)) || answers[before] !== 'done') throw new Error(`${line}: not done`);
  };
  return {
    wayland,
    xwayland,
    session: clientSession(wayland),
    stop: stopAll,
    click: (x, y) => act(`click ${x} ${y}`),
    keys: (chord) => act(`keys ${chord}`),
    screenshot: (name) => {
      mkdirSync(shotsDir, { recursive: true });
      const shot = join(shotsDir, `${name}.png`);
      execFileSync('grim', [shot], { env: clientEnv(wayland) });
      return shot;
    },
  };
}

/** A native Wayland window (white) that reports its focus, clicks and keys; `output` holds what it said. Full-screen
 *  or maximized when asked. */
export class NativeWindow {
  output = '';
  private constructor(readonly process: ChildProcess) {
    process.stdout!.on('data', (d) => (this.output += d));
  }

  static async open(sway: { wayland: string }, options: { fullscreen?: boolean; maximized?: boolean } = {}): Promise<NativeWindow> {
    const args = [...(options.fullscreen ? ['--fullscreen'] : []), ...(options.maximized ? ['--maximized'] : [])];
    const child = spawn(join(dirname(binary), 'tirvel_e2e_native'), args, {
      env: { ...clientEnv(sway.wayland), QT_QPA_PLATFORM: 'wayland' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const window = new NativeWindow(child);
    if (!(await waitFor(() => window.output.includes('focus in'), 20_000))) throw new Error(`the native window did not get the focus: ${window.output}`);
    return window;
  }

  /** Leaves full-screen: an ordinary window again. */
  windowed(): void {
    this.process.stdin!.write('windowed\n');
  }

  close(): void {
    this.process.kill();
  }
}
