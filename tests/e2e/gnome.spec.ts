import { execFileSync } from 'node:child_process';
import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { appIndicatorExtension, startGnome, type Gnome } from './support/gnome';
import { Program, pixel, waitFor, type Rgb } from './support/program';
import { NativeWindow } from './support/wayland';

// The real GNOME Shell (headless) with a native Wayland window, and the program in it as it starts there: its resident
// and, since GNOME offers no layer shell, its glows X11 clients of XWayland.

let gnome: Gnome | undefined;
let native: NativeWindow | undefined;
let program: Program | undefined;

test.afterEach(async () => {
  await program?.stop();
  native?.close();
  gnome?.stop();
  [gnome, native, program] = [undefined, undefined, undefined];
});

/** Clicks at (x, y) until the native window says it got one (the first click of Mutter's virtual pointer may be
 *  lost): whether it did. */
const clickReaches = (x: number, y: number) =>
  waitFor(async () => {
    const before = native!.output.split('click').length;
    await gnome!.click(x, y);
    return waitFor(() => native!.output.split('click').length > before, 1000);
  }, 8_000);

const isYellow = ([r, g, b]: Rgb) => r > 200 && g > 200 && b < 120;

/** GNOME Shell, a native window in `mode` with the focus, and the program with a pulsing yellow glow on `edges` shown
 *  over it (a pulse draws a frame after frame, as a fade does). */
async function glowOver(mode: 'maximized' | 'ordinary' | 'fullscreen', edges: string[]): Promise<void> {
  gnome = await startGnome();
  native = await NativeWindow.open(gnome, { maximized: mode === 'maximized', fullscreen: mode === 'fullscreen' });
  program = await Program.launch({ args: ['--minimized'], display: gnome.xwayland, env: gnome.session });
  await program.settings();
  await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // GNOME does not list native windows
  const [firing, reminder] = recordFiring(program, { edges, color: '#FFFF00', opacity: 1, pulse: true });
  await program.invoke('e2e_spawn_for_firing', { firing, reminder });
  expect(await waitFor(() => program!.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
  const edge: Record<string, [number, number]> = { top: [800, 2], left: [2, 450], right: [1597, 450], bottom: [800, 897] };
  expect(await waitFor(async () => isYellow(pixel(await gnome!.screenshot(`gnome-${mode}-${edges.join('-')}`), ...edge[edges[0]])))).toBe(true);
  expect(program.output).toContain('view host: on XWayland: the compositor offers no layer shell (as GNOME)');
}

// Where the clicks land: on the glow's band and beside it. A maximized window's top is below the top bar and its
// title; an ordinary one is centred, 800×600.
const cases: { mode: 'maximized' | 'ordinary' | 'fullscreen'; edges: string[]; clicks: [number, number][] }[] = [
  { mode: 'maximized', edges: ['top', 'right', 'bottom', 'left'], clicks: [[800, 450], [20, 300], [1580, 700], [800, 880]] },
  { mode: 'maximized', edges: ['top'], clicks: [[800, 90], [800, 450]] },
  { mode: 'ordinary', edges: ['top', 'right', 'bottom', 'left'], clicks: [[800, 450], [500, 200], [1100, 700]] },
  { mode: 'fullscreen', edges: ['left'], clicks: [[20, 450], [800, 450]] },
];
for (const { mode, edges, clicks } of cases) {
  test(`a pulsing glow on ${edges.join(', ')} over ${mode === 'ordinary' ? 'an' : 'a'} ${mode} native window lets every click through, and the window keeps the focus`, async () => {
    await glowOver(mode, edges);
    for (const [x, y] of clicks) expect(await clickReaches(x, y), `a click at ${x}, ${y}`).toBe(true);
    expect(native!.output).not.toContain('focus out');
  });
}

test('a click on the top bar through a top-edge glow opens the overview', async () => {
  await glowOver('maximized', ['top']);
  // Activities, at the top left, under the glow's band. In the overview the maximized (white) window shrinks to a
  // thumbnail on a dark grey.
  await gnome!.click(50, 14);
  expect(await waitFor(async () => pixel(await gnome!.screenshot('gnome-top-bar-overview'), 5, 450).every((c) => c < 80))).toBe(true);
});

/** The centre of what differs between two screenshots in the right half of the top bar (a new icon there). */
function newInTopBar(before: string, after: string): [number, number] | undefined {
  const box = execFileSync('convert', [before, after, '-compose', 'difference', '-composite', '-crop', '800x32+800+0', '+repage', '-threshold', '10%', '-format', '%@', 'info:'], {
    encoding: 'utf8',
  });
  const m = box.match(/^(\d+)x(\d+)\+(\d+)\+(\d+)$/);
  if (!m || Number(m[1]) === 0 || Number(m[1]) > 60) return undefined;
  return [800 + Number(m[3]) + Math.round(Number(m[1]) / 2), Number(m[4]) + Math.round(Number(m[2]) / 2)];
}

test('with the AppIndicator extension the tray icon sits in the top bar, and a left click on it opens the settings window', async () => {
  gnome = await startGnome({ extensions: [appIndicatorExtension] });
  const before = await gnome.screenshot('gnome-appindicator-before');
  program = await Program.launch({ args: ['--minimized'], display: gnome.xwayland, env: gnome.session });
  const page = await program.settings();
  let icon: [number, number] | undefined;
  expect(await waitFor(async () => (icon = newInTopBar(before, await gnome!.screenshot('gnome-appindicator-icon'))) !== undefined)).toBe(true);
  expect(await page.evaluate(() => document.visibilityState)).toBe('hidden');
  await gnome.click(...icon!);
  expect(await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'))).toBe(true);
  await gnome.screenshot('gnome-appindicator-settings');
  expect(program.output).not.toContain('no system tray is available');
});

test('in a GNOME session without XWayland the program starts natively and shows a glow', async () => {
  // The glow is an ordinary window there (GNOME offers no layer shell): GNOME places it below the top bar and gives it
  // the focus, as it does any new window. What is checked is that Tirvel runs and its reminders are seen.
  gnome = await startGnome({ xwayland: false });
  native = await NativeWindow.open(gnome, { maximized: true });
  program = await Program.launch({ args: ['--minimized'], display: null, env: gnome.session });
  await program.settings();
  expect(await waitFor(() => program!.output.includes('no XWayland: running natively on Wayland'))).toBe(true);
  expect(program.output).toContain('view host: on Wayland: the compositor offers neither a layer shell nor XWayland');
  const [firing, reminder] = recordFiring(program, { edges: ['top', 'right', 'bottom', 'left'], color: '#FFFF00', opacity: 1 });
  await program.invoke('e2e_spawn_for_firing', { firing, reminder });
  expect(await waitFor(() => program!.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
  expect(await waitFor(async () => isYellow(pixel(await gnome!.screenshot('gnome-no-xwayland-glow'), 800, 60)))).toBe(true);
  expect(await program.invoke('dismiss_current')).toBe(firing);
  expect(await waitFor(async () => !isYellow(pixel(await gnome!.screenshot('gnome-no-xwayland-dismissed'), 800, 60)))).toBe(true);
});
