import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { binary, waitFor, type XServer } from './program';
import { clientSession, compositor, written } from './wayland';

/**
 * GNOME's compositor of a test's own: Mutter without a screen (`--headless`, one virtual 1600×900 monitor), with
 * XWayland and its own session bus. Mutter offers no layer shell, so the program's glows go through XWayland there.
 * Clicks come through Mutter's remote-desktop interface; it has no screenshot tool without GNOME Shell, so its cases
 * read input, focus and the program's log, not pixels.
 */
export type Mutter = {
  wayland: string;
  xwayland: XServer;
  /** What a program of the session finds in its environment (with `xwayland` for X11; XWayland asks for a cookie). */
  session: Record<string, string>;
  /** A left click at (x, y): resolves once Mutter has it. */
  click: (x: number, y: number) => Promise<void>;
  stop: () => void;
};

export async function startMutter(): Promise<Mutter> {
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-mutter-'));
  chmodSync(dir, 0o700);
  const [displayFile, authFile, busFile] = ['display', 'xauthority', 'bus'].map((f) => join(dir, f));
  const first = [`echo "$DBUS_SESSION_BUS_ADDRESS" > ${busFile}`, `echo "$XAUTHORITY" > ${authFile}`, `echo "$DISPLAY" > ${displayFile}`, 'exec sleep infinity'].join('; ');
  const child: ChildProcess = spawn(
    'env',
    ['-i', `PATH=${process.env.PATH}`, `HOME=${dir}`, `XDG_RUNTIME_DIR=${dir}`, 'dbus-run-session', '--',
      'mutter', '--headless', '--wayland', '--virtual-monitor', '1600x900', '--wayland-display', 'wayland-0', '--', 'sh', '-c', first],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true },
  );
  const { wayland, display, stop } = await compositor(child, dir, 'wayland-0', displayFile);
  const input = spawn(join(dirname(binary), 'tirvel_e2e_mutter_input'), [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: written(busFile) },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answers: string[] = [];
  createInterface({ input: input.stdout! }).on('line', (line) => answers.push(line));
  const stopAll = () => {
    input.kill();
    stop();
  };
  if (!(await waitFor(() => answers.length > 0, 10_000)) || answers[0] !== 'ready') {
    stopAll();
    throw new Error(`Mutter's remote desktop did not start: ${answers.join(' ')}`);
  }
  return {
    wayland,
    xwayland: { display, stop: stopAll },
    session: { ...clientSession(wayland), XAUTHORITY: written(authFile) },
    click: async (x, y) => {
      const before = answers.length;
      input.stdin!.write(`click ${x} ${y}\n`);
      if (!(await waitFor(() => answers.length > before, 10_000)) || answers[before] !== 'done') throw new Error(`click ${x} ${y}: not done`);
    },
    stop: stopAll,
  };
}
