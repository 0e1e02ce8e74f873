import { execFileSync, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { appIndicatorExtension, startGnome, type Gnome } from './support/gnome';
import type { Locator } from '@playwright/test';
import { Program, binary, pixel, sessionBus, shotsDir, waitFor, type Rgb } from './support/program';
import { NativeWindow, sessionUser } from './support/wayland';

// The real GNOME Shell (headless) with a native Wayland window, and the program in it as it starts there: its resident
// and, since GNOME offers no layer shell, its glows X11 clients of XWayland.

let gnome: Gnome | undefined;
let native: NativeWindow | undefined;
let program: Program | undefined;

test.afterEach(async () => {
  await program?.stop({ keepHome: program.home === gnome?.home });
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
    return waitFor(() => native!.output.split('click').length > before, 2000);
  }, 20_000);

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

// GNOME's keyboard settings: GLib's key-file settings in the desktop user's home, read and written by gsettings as
// GNOME's own programs do, as that user, with GNOME's schemas; GNOME's media-keys daemon runs what they bind.
const keys = 'org.gnome.settings-daemon.plugins.media-keys';
const entry = (action: string) => `${keys}.custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-${action}/`;
const someoneElses = '/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/';
const gsettings = (...args: string[]) => {
  const [command, ...rest] = [...sessionUser.as, 'env', ...Object.entries({ XDG_CONFIG_HOME: join(gnome!.home, 'config'), GSETTINGS_BACKEND: 'keyfile' }).map(([k, v]) => `${k}=${v}`), 'gsettings', ...args];
  return execFileSync(command, rest, { encoding: 'utf8' }).trim();
};

test('on GNOME the chord is offered as a GNOME keyboard shortcut: written only when asked, then heard while a native window has the focus; it follows a change, stays after a restart, and goes when removed', async () => {
  test.setTimeout(150_000);
  gnome = await startGnome();
  // The desktop user's own copy of the program, in their home: the one GNOME's command line reaches.
  const programs = sessionUser.programs();
  const copy = join(programs, basename(binary));
  const launch = async () => {
    program = await Program.launch({ home: gnome!.home, binary: copy, as: sessionUser.as, display: gnome!.xwayland, env: { ...gnome!.session, HOME: gnome!.home } });
    expect(await waitFor(() => program!.output.includes('registered dismiss shortcut'), 30_000)).toBe(true);
    const page = await program.settings();
    await page.reload(); // the states as the registration left them
    return page;
  };
  try {
    // Someone else's custom shortcut, which must stay as it is.
    gsettings('set', keys, 'custom-keybindings', `['${someoneElses}']`);
    gsettings('set', `${keys}.custom-keybinding:${someoneElses}`, 'command', 'gnome-calculator');
    const listed = () => gsettings('get', keys, 'custom-keybindings');
    let page = await launch();
    // The X11 key grab hears the chord only while an X11 window has the focus: the offer, and nothing written.
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveText('On this Wayland desktop it is heard only while a window of an X11 program has the focus.');
    const add = page.getByTestId('gnome-add-dismiss');
    await expect(add).toHaveText("Add to GNOME's keyboard shortcuts");
    await expect(page.getByTestId('gnome-shortcut-snooze')).toHaveCount(0); // no snooze chord
    expect(listed()).toBe(`['${someoneElses}']`);
    expect(gsettings('get', entry('dismiss'), 'command')).toBe("''");
    await page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..').screenshot({ path: join(shotsDir, 'gnome-shortcut-offered.png') });

    await add.click();
    await expect(page.getByTestId('gnome-bound-dismiss')).toHaveText("In GNOME's keyboard shortcuts: heard from every window.");
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveCount(0);
    expect(listed()).toBe(`['${someoneElses}', '/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-dismiss/']`);
    expect(gsettings('get', entry('dismiss'), 'binding')).toBe("'<Control><Shift>d'");
    expect(gsettings('get', entry('dismiss'), 'command')).toBe(`"'${copy}' --dismiss"`);
    expect(gsettings('get', entry('dismiss'), 'name')).toBe("'Tirvel: dismiss the glow'");
    await page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..').screenshot({ path: join(shotsDir, 'gnome-shortcut-bound.png') });

    // GNOME hears it while a native window has the focus and runs the command line, which ends the glow; the key
    // never reaches the window.
    gnome.companion('/usr/libexec/gsd-media-keys');
    native = await NativeWindow.open(gnome, { maximized: true });
    const [firing, reminder] = recordFiring(program!, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program!.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(async () => isYellow(pixel(await gnome!.screenshot('gnome-bound-chord-glow'), 2, 450)))).toBe(true);
    const dismissed = () => program!.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'command_line';
    // gsd-media-keys takes the key once GNOME Shell has granted its grab, a moment after it starts.
    expect(await waitFor(async () => {
      await gnome!.keys('ctrl+shift+d');
      return waitFor(dismissed, 2000);
    }, 30_000)).toBe(true);
    expect(await waitFor(async () => !isYellow(pixel(await gnome!.screenshot('gnome-bound-chord-dismissed'), 2, 450)))).toBe(true);
    // The window sees the modifiers go down and up (GNOME passes them on), never the chord's key.
    expect(native.output).not.toMatch(/focus out|key \S/);

    // A new chord, typed in: GNOME's shortcut follows it.
    const recorder = page.getByRole('group', { name: 'Dismiss shortcut' });
    await recorder.getByRole('button', { name: 'Edit manually' }).click();
    await recorder.getByRole('textbox', { name: 'Dismiss shortcut' }).fill('Ctrl+Alt+K');
    await recorder.getByRole('button', { name: 'Done' }).click();
    expect(await waitFor(() => gsettings('get', entry('dismiss'), 'binding') === "'<Control><Alt>k'")).toBe(true);
    await expect(page.getByTestId('gnome-bound-dismiss')).toBeVisible();

    // After a restart, read back from GNOME's settings.
    await program!.stop({ keepHome: true });
    page = await launch();
    await expect(page.getByTestId('gnome-bound-dismiss')).toBeVisible();
    await expect(page.getByRole('group', { name: 'Dismiss shortcut' })).toContainText('Ctrl + Alt + K');

    // The snooze chord: offered once there is one, runs --snooze, taken out with the chord.
    const snooze = page.getByRole('group', { name: 'Snooze shortcut' });
    await snooze.getByRole('button', { name: 'Edit manually' }).click();
    await snooze.getByRole('textbox', { name: 'Snooze shortcut' }).fill('Ctrl+Alt+S');
    await snooze.getByRole('button', { name: 'Done' }).click();
    await page.getByTestId('gnome-add-snooze').click();
    await expect(page.getByTestId('gnome-bound-snooze')).toBeVisible();
    expect(gsettings('get', entry('snooze'), 'command')).toBe(`"'${copy}' --snooze"`);
    expect(listed()).toContain('tirvel-snooze');
    // Pressed, it snoozes the glow on screen through `tirvel --snooze`.
    const [snoozed, itsReminder] = recordFiring(program!, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program!.invoke('e2e_spawn_for_firing', { firing: snoozed, reminder: itsReminder });
    expect(await waitFor(() => program!.output.includes(`overlay: firing ${snoozed} is on screen`))).toBe(true);
    expect(await waitFor(async () => {
      await gnome!.keys('ctrl+alt+s');
      return waitFor(() => program!.sql(`SELECT COUNT(*) FROM snoozes WHERE reminder_id = ${itsReminder}`) === '1', 2000);
    }, 30_000)).toBe(true);
    expect(program!.sql(`SELECT dismissal_method FROM firings WHERE id = ${snoozed}`)).toBe('snooze');
    await snooze.getByRole('button', { name: 'Clear' }).click();
    expect(await waitFor(() => !listed().includes('tirvel-snooze'))).toBe(true);
    await expect(page.getByTestId('gnome-shortcut-snooze')).toHaveCount(0);

    // Removed when asked: the offer again, and someone else's entry as it was.
    await page.getByTestId('gnome-remove-dismiss').click();
    await expect(page.getByTestId('gnome-add-dismiss')).toBeVisible();
    expect(listed()).toBe(`['${someoneElses}']`);
    expect(gsettings('get', `${keys}.custom-keybinding:${someoneElses}`, 'command')).toBe("'gnome-calculator'");
    expect(gsettings('get', entry('dismiss'), 'command')).toBe("''");
  } finally {
    if (programs !== dirname(binary)) rmSync(programs, { recursive: true, force: true });
  }
});

test("on GNOME a chord that the desktop's portal refuses is an X11 key grab, and GNOME's keyboard shortcuts are offered", async () => {
  // KDE's portal backend installed beside GNOME 43: the portal answers BindShortcuts with 2 (the stand-in does so).
  gnome = await startGnome();
  const [bus, address] = await sessionBus();
  const portal = spawn(join(dirname(binary), 'tirvel_e2e_portal'), ['--refuse'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let said = '';
  portal.stdout!.on('data', (d) => (said += d));
  try {
    expect(await waitFor(() => said.includes('ready'))).toBe(true);
    program = await Program.launch({ display: gnome.xwayland, env: { ...gnome.session, DBUS_SESSION_BUS_ADDRESS: address } });
    expect(await waitFor(() => said.includes('refused 2'))).toBe(true);
    expect(await waitFor(() => program!.output.includes("the dismiss shortcut is an X11 key grab: the desktop's portal did not take it (it refused, answer 2)"))).toBe(true);
    const page = await program.settings();
    await page.reload();
    await expect(page.getByTestId('shortcut-note-dismiss')).toHaveText("The desktop's shortcut portal did not bind it (it refused, answer 2), so it is an X11 key grab instead.");
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveText('On this Wayland desktop it is heard only while a window of an X11 program has the focus.');
    await expect(page.getByTestId('gnome-add-dismiss')).toBeVisible();
  } finally {
    portal.kill();
    bus.kill();
  }
});

/** A left click of GNOME's pointer on `element` of the settings window, at its place on the screen (the window is an
 *  X11 client of XWayland, where its place is the screen's), repeated until `done` (the first click of Mutter's
 *  virtual pointer may be lost): whether it was. */
async function clickOn(element: Locator, done: () => boolean | Promise<boolean>): Promise<boolean> {
  const env = { ...process.env, DISPLAY: gnome!.xwayland!.display, XAUTHORITY: gnome!.session.XAUTHORITY };
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tirvel$'], { encoding: 'utf8', env }).trim().split('\n')[0];
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', env });
  const [x0, y0] = ['X', 'Y'].map((a) => Number(info.match(new RegExp(`Absolute upper-left ${a}:\\s+(-?\\d+)`))![1]));
  const box = (await element.boundingBox())!;
  const [x, y] = [Math.round(x0 + box.x + box.width / 2), Math.round(y0 + box.y + box.height / 2)];
  return waitFor(async () => {
    await gnome!.click(x, y);
    return waitFor(done, 2000);
  }, 20_000);
}

test('on GNOME without a tray the page says so, and its now strip, clicked through a glow on every edge, dismisses, snoozes and quits', async () => {
  gnome = await startGnome();
  program = await Program.launch({ display: gnome.xwayland, env: gnome.session });
  const page = await program.settings();
  expect(await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'))).toBe(true);
  const strip = page.locator('[data-now]');
  await expect(strip.locator('[data-tray-note]')).toHaveText(
    'This desktop shows no tray icon for Tirvel: what its menu does is here. GNOME shows one with its AppIndicator extension (gnome-shell-extension-appindicator).',
  );
  const method = (firing: number) => program!.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`);
  const glow = async (name: string) => {
    const [firing, reminder] = recordFiring(program!, { edges: ['top', 'right', 'bottom', 'left'], color: '#FFFF00', opacity: 1 });
    await program!.invoke('e2e_spawn_for_firing', { firing, reminder });
    await expect(strip.locator('[data-now-line="glow"] .text')).toHaveText('“Stretch” is glowing.');
    expect(await waitFor(async () => isYellow(pixel(await gnome!.screenshot(name), 2, 450)))).toBe(true);
    return [firing, reminder];
  };

  let [firing] = await glow('gnome-strip-glow');
  expect(await clickOn(strip.getByRole('button', { name: 'Dismiss' }), () => method(firing) === 'tray')).toBe(true);
  expect(await waitFor(async () => !isYellow(pixel(await gnome!.screenshot('gnome-strip-dismissed'), 2, 450)))).toBe(true);

  let reminder: number;
  [firing, reminder] = await glow('gnome-strip-glow-again');
  expect(await clickOn(strip.getByRole('button', { name: 'Snooze 10 minutes' }), () => method(firing) === 'snooze')).toBe(true);
  expect(program.sql(`SELECT COUNT(*) FROM snoozes WHERE reminder_id = ${reminder}`)).toBe('1');
  await expect(strip.locator('[data-now-line="snoozed"] .text')).toHaveText(/^“Stretch” is snoozed until /);
  await gnome.screenshot('gnome-strip-snoozed');

  expect(await clickOn(strip.getByRole('button', { name: 'Quit' }), () => program!.process.exitCode !== null)).toBe(true);
  expect(await program.exit).toBe(0);
});
