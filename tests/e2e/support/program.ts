import { chromium, type Browser, type Page } from '@playwright/test';
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';

export const binary = process.env.TIRVEL_BIN ?? join(import.meta.dirname, '../../../build/tirvel_e2e');
export const shotsDir = process.env.E2E_SHOTS ?? join(import.meta.dirname, '../../../build/e2e-shots');

/** An overlay page not given a glow (every one is loaded blank, "?blank=1"; one given a glow has its query after). */
const isBlank = (page: Page) => new URL(page.url()).search === '?blank=1';

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** What a command line run printed and how it ended. */
export type CliRun = { code: number; stdout: string; stderr: string };

/**
 * Runs the installed-style program (`tirvel`, beside the test build) with `args` as the user `home` would, in
 * `zone`, with `runtimeDir` as $XDG_RUNTIME_DIR (null: unset): the command line that talks to a running copy.
 */
export function cli(home: string, args: string[], zone = 'Europe/Berlin', runtimeDir: string | null = join(home, 'run')): Promise<CliRun> {
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), TZ: zone };
  if (runtimeDir === null) delete env.XDG_RUNTIME_DIR;
  else env.XDG_RUNTIME_DIR = runtimeDir;
  return new Promise((resolve) => {
    execFile(join(dirname(binary), 'tirvel'), args, { env, timeout: 30_000 }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === 'number' ? error.code : -1) : 0;
      resolve({ code, stdout, stderr });
    });
  });
}

/** A user's folders: data, configuration and runtime, all fresh. */
export function freshHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'tirvel-e2e-'));
  for (const d of ['data', 'config', 'run']) mkdirSync(join(home, d), { mode: 0o700 });
  return home;
}

// Programs still running when the test process ends (a test that timed out) are killed with it.
const running = new Set<ChildProcess>();
/** Every program started by the current test, for the report of a failed one. */
export const launched: Program[] = [];
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

/** One run of the real program. */
export class Program {
  private browser?: Browser;
  readonly exit: Promise<number | null>;
  output = '';

  private constructor(
    readonly home: string,
    readonly port: number,
    readonly process: ChildProcess,
  ) {
    running.add(process);
    launched.push(this);
    this.exit = new Promise((resolve) => process.once('exit', (code) => resolve(code)));
    process.once('exit', () => running.delete(process));
    process.stdout?.on('data', (d) => (this.output += d));
    process.stderr?.on('data', (d) => (this.output += d));
  }

  /**
   * `binary`: another copy of the program; `env`: more environment. `commands` (the default): the settings window is
   * built, hidden, at start-up even with --minimized, so that the test can call commands through its page.
   * `debugging: false` opens no debugging port (for measurements: a person's program has none). `as`: a command that
   * runs the program as another user (its home must be theirs). `display`: the X server it finds in DISPLAY; null: none
   * (DISPLAY unset, as on a Wayland desktop without XWayland).
   */
  static async launch(
    options: {
      args?: string[];
      home?: string;
      binary?: string;
      env?: Record<string, string>;
      commands?: boolean;
      debugging?: boolean;
      display?: XServer | null;
      as?: string[];
    } = {},
  ): Promise<Program> {
    const home = options.home ?? freshHome();
    const port = await freePort();
    const [command, ...args] = [...(options.as ?? []), options.binary ?? binary, ...(options.args ?? [])];
    const child = spawn(command, args, {
      env: {
        ...process.env,
        // Tests never reach the real update server: an update check meets a closed port unless a test serves one.
        TIRVEL_E2E_UPDATE_ENDPOINT: 'https://127.0.0.1:9/updates/latest.json',
        TIRVEL_E2E_SETTINGS_AT_START: options.commands === false ? '0' : '1',
        ...options.env,
        ...(options.display ? { DISPLAY: options.display.display } : {}),
        ...(options.display === null ? { DISPLAY: undefined } : {}),
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_RUNTIME_DIR: join(home, 'run'),
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_CHROMIUM_FLAGS: process.env.E2E_CHROMIUM_FLAGS ?? '--disable-gpu',
        ...(options.debugging === false ? {} : { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }),
        NO_COLOR: '1',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    return new Program(home, port, child);
  }

  get dataDir(): string {
    return join(this.home, 'data', 'app.tirvel.desktop');
  }

  /**
   * Connects to the web engine of the program's view host once its debugging endpoint answers. `afresh`: a new
   * connection, whose pages are those of now (a page whose renderer died stays dead in the old one).
   */
  async connect(afresh = false): Promise<Browser> {
    if (afresh) await this.browser?.close().catch(() => {});
    if (this.browser?.isConnected()) return this.browser;
    const base = `http://127.0.0.1:${this.port}`;
    for (let i = 0; i < 200; i++) {
      if (this.process.exitCode !== null) throw new Error(`the program ended (${this.process.exitCode}) before its web engine answered`);
      try {
        if ((await fetch(`${base}/json/version`, { signal: AbortSignal.timeout(2000) })).ok) break;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    this.browser = await chromium.connectOverCDP(base, { noDefaults: true });
    return this.browser;
  }

  /**
   * The page of the window with the given address prefix, waiting for it to appear. Blank overlay windows, kept
   * loaded for glows to come, are no one's window yet and never found.
   */
  async page(prefix: string): Promise<Page> {
    const context = (await this.connect()).contexts()[0];
    // A window's page may already exist and still be on its way to its address, so the pages are polled.
    const find = () => context.pages().find((p) => p.url().startsWith(prefix) && !isBlank(p));
    if (!(await waitFor(() => find() !== undefined, 30_000))) throw new Error(`no page at ${prefix} appeared`);
    return find()!;
  }

  /** The pages of the overlay windows that show a glow or a preview (blank ones left out). */
  async overlays(): Promise<Page[]> {
    const pages = (await this.connect()).contexts()[0].pages();
    return pages.filter((p) => p.url().startsWith('tirvel://app/overlay/') && !isBlank(p));
  }

  async settings(): Promise<Page> {
    const page = await this.page('tirvel://app/settings/');
    // Polled by time: a hidden window's page gets no animation frames, which is what waitForFunction polls by default.
    await page.waitForFunction(() => 'tirvel' in window, undefined, { polling: 100, timeout: 30_000 });
    return page;
  }

  /** Calls a command from the settings page, as the page itself does. */
  async invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    const page = await this.settings();
    return page.evaluate(
      ([n, a]) => (window as unknown as { tirvel: { invoke: (n: string, a: unknown) => Promise<unknown> } }).tirvel.invoke(n, a),
      [name, args] as const,
    ) as Promise<T>;
  }

  /** Starts collecting a host event on the settings page; the returned function reads what has arrived so far. */
  async recordEvents(event: string): Promise<() => Promise<unknown[]>> {
    const page = await this.settings();
    await page.evaluate(async (name) => {
      const w = window as unknown as { recorded: Record<string, unknown[]>; tirvel: { listen: Function } };
      w.recorded ??= {};
      w.recorded[name] = [];
      await w.tirvel.listen(name, (e: unknown) => w.recorded[name].push(e));
    }, event);
    return () => page.evaluate((name) => (window as unknown as { recorded: Record<string, unknown[]> }).recorded[name], event);
  }

  /** Calls a command that is expected to fail; its rejection (a CommandError object or plain text). */
  async invokeFailure(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const page = await this.settings();
    return page.evaluate(
      ([n, a]) =>
        (window as unknown as { tirvel: { invoke: (n: string, a: unknown) => Promise<unknown> } }).tirvel
          .invoke(n, a)
          .then(() => 'succeeded', (e: unknown) => e),
      [name, args] as const,
    );
  }

  /** Process ids of everything the program started and that still runs (children, their children, …). */
  descendants(): number[] {
    return this.process.pid ? processTree(this.process.pid).slice(1) : [];
  }

  /** The running view host's process id (the program's child that hosts the web views), if there is one. */
  viewHost(): number | undefined {
    return this.descendants().find((pid) => {
      try {
        return basename(readlinkSync(`/proc/${pid}/exe`)) === 'tirvel-views';
      } catch {
        return false;
      }
    });
  }

  sql(statement: string): string {
    return execFileSync('sqlite3', [join(this.dataDir, 'tirvel.sqlite'), statement], { encoding: 'utf8' }).trim();
  }

  async stop(options: { keepHome?: boolean } = {}): Promise<void> {
    await Promise.race([this.browser?.close().catch(() => {}), sleep(5000)]);
    if (this.process.exitCode === null) this.process.kill('SIGTERM');
    await Promise.race([this.exit, sleep(5000)]);
    if (this.process.exitCode === null) {
      this.process.kill('SIGKILL');
      await this.exit;
    }
    if (!options.keepHome) rmSync(this.home, { recursive: true, force: true });
  }
}

/** A process and everything below it (children, their children, …) that still runs, the process first. */
export function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      // The parent is the fourth field, after the name in parentheses (which may hold blanks).
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // ended meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

/** Processes whose executable is `exe`. */
export function processesOf(exe: string): number[] {
  return readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`) === exe;
      } catch {
        return false;
      }
    })
    .map(Number);
}

/** Ids of the visible top-level windows titled exactly `title`. */
export function visibleWindows(title: string): string[] {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function waitFor(check: () => boolean | Promise<boolean>, timeoutMs = 15_000): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return true;
    await sleep(100);
  }
  return check();
}

/** A screenshot of the whole X screen (the suite's, or `on`), as a person would see it; kept for looking at. */
export function screenshot(name: string, on?: XServer): string {
  mkdirSync(shotsDir, { recursive: true });
  const file = join(shotsDir, `${name}.png`);
  execFileSync('import', ['-window', 'root', file], { env: displayEnv(on) });
  return file;
}

export type Rgb = [number, number, number];

/**
 * Watches pixels of the X screen as a person sees them, read from the X server every 2 ms, and keeps each change of
 * colour with its time: when something appeared, to the millisecond, without a screenshot's own delay.
 */
export class PixelWatch {
  private readonly watchers: ChildProcess[];
  private readonly changes: [number, Rgb][][];

  constructor(points: [x: number, y: number][]) {
    const watcher = join(dirname(binary), 'tirvel_pixel_watch');
    this.changes = points.map(() => []);
    this.watchers = points.map(([x, y], i) => {
      const child = spawn(watcher, [String(x), String(y), '2'], { stdio: ['ignore', 'pipe', 'inherit'] });
      createInterface({ input: child.stdout! }).on('line', (line) => {
        const [ms, hex] = line.split(' ');
        const rgb = [0, 2, 4].map((at) => Number.parseInt(hex.slice(at, at + 2), 16)) as Rgb;
        this.changes[i].push([Number(ms), rgb]);
      });
      return child;
    });
  }

  /** When pixel `i` first took a colour that `seen` accepts, at or after `from` (ms since 1970). */
  firstSeen(i: number, from: number, seen: (rgb: Rgb) => boolean): number | undefined {
    const before = this.changes[i].filter(([t]) => t < from).at(-1);
    if (before && seen(before[1])) return from; // already so
    return this.changes[i].find(([t, rgb]) => t >= from && seen(rgb))?.[0];
  }

  /** The colour of pixel `i` at `at` (ms since 1970), as last seen before then. */
  colourAt(i: number, at: number): Rgb | undefined {
    return this.changes[i].filter(([t]) => t <= at).at(-1)?.[1];
  }

  /** Each colour that pixel `i` took from `from` to `to` (ms since 1970), in order. */
  coloursBetween(i: number, from: number, to: number): Rgb[] {
    return this.changes[i].filter(([t]) => t >= from && t <= to).map(([, rgb]) => rgb);
  }

  stop(): void {
    for (const w of this.watchers) w.kill();
  }
}

/** The colour of one pixel of a PNG, as [r, g, b] from 0 to 255. */
export function pixel(file: string, x: number, y: number): [number, number, number] {
  const text = execFileSync('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:'], {
    encoding: 'utf8',
  });
  const [r, g, b] = text.split(',').map(Number);
  return [r, g, b];
}

export function xdotool(...args: string[]): string {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

/** xdotool on another X server. */
export function xdotoolOn(on: XServer, ...args: string[]): string {
  return execFileSync('xdotool', args, { encoding: 'utf8', env: displayEnv(on) });
}

/** An X server of a test's own, beside the suite's. */
export type XServer = { display: string; stop: () => void };

function displayEnv(on?: XServer): NodeJS.ProcessEnv {
  return on ? { ...process.env, DISPLAY: on.display } : process.env;
}

/**
 * Starts Xvfb (1600×900) on a free display with `args` (for example `-extension MIT-SCREEN-SAVER` for a server
 * without that extension, as XWayland is) and waits until it answers.
 */
export async function startXServer(args: string[] = []): Promise<XServer> {
  let n = 150;
  while (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) n++;
  const display = `:${n}`;
  // `-s 0`: no screen saver after ten minutes without input (it would hold every glow as "screen locked").
  const child = spawn('Xvfb', [display, '-screen', '0', '1600x900x24', '-nolisten', 'tcp', '-s', '0', ...args], { stdio: 'ignore' });
  running.add(child);
  const server = { display, stop: () => child.kill() };
  const answers = () => {
    try {
      execFileSync('xdpyinfo', [], { env: displayEnv(server), stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  };
  if (!(await waitFor(answers, 15_000))) {
    server.stop();
    throw new Error(`Xvfb ${display} did not start`);
  }
  return server;
}

/** The X server's extensions, as xdpyinfo lists them. */
export function extensions(on?: XServer): string[] {
  const text = execFileSync('xdpyinfo', ['-queryExtensions'], { encoding: 'utf8', env: displayEnv(on) });
  return [...text.matchAll(/^\s{4}(\S+)\s+\(opcode/gm)].map((m) => m[1]);
}

/** Starts `command`, resolving with the process and its first line of output. */
export function firstLine(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Promise<[ChildProcess, string]> {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout!.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve([child, out.split('\n')[0].trim()]);
    });
    child.once('exit', (code) => reject(new Error(`${command} ended (${code}) before it printed a line`)));
  });
}

/** A session bus of a test's own (a dbus-daemon): its process and its address. */
export async function sessionBus(): Promise<[ChildProcess, string]> {
  return firstLine('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
}
