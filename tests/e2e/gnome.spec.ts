import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { startMutter, type Mutter } from './support/mutter';
import { Program, binary, freshHome, sessionBus, shotsDir, waitFor } from './support/program';
import { NativeWindow } from './support/wayland';
import { execFileSync, spawn } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';

// GNOME's compositor (Mutter, without a screen) with a native Wayland window, and the program in it as it starts
// there: its resident and, since Mutter offers no layer shell, its glows X11 clients of XWayland.

/** Clicks at (x, y) until the native window says it got one there (the first click of Mutter's virtual pointer may
 *  be lost); whether it did within `timeoutMs`. */
const clickReaches = (x: number, y: number, timeoutMs?: number) =>
  waitFor(async () => {
    await mutter.click(x, y);
    return waitFor(() => native.output.includes(`click ${x} ${y}`), 500);
  }, timeoutMs);

let mutter: Mutter;
let native: NativeWindow;
test.beforeEach(async () => {
  mutter = await startMutter();
  native = await NativeWindow.open(mutter, { fullscreen: true });
});
test.afterEach(() => {
  native.close();
  mutter.stop();
});

test.describe('a glow on screen', () => {
  let program: Program;
  // A left-edge glow (136 px wide) on screen over a focused full-screen native window.
  test.beforeEach(async () => {
    program = await Program.launch({ args: ['--minimized'], display: mutter.xwayland, env: mutter.session });
    await program.settings();
    await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // GNOME does not list native windows
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
  });
  test.afterEach(() => program.stop());

  test('on GNOME glows go through XWayland, and the focused native window keeps the focus and its clicks beside the glow', async () => {
    expect(program.output).toContain('view host: on XWayland: the compositor offers no layer shell (as GNOME)');
    expect(await clickReaches(800, 450)).toBe(true);
    expect(native.output).not.toContain('focus out');
  });

  // Not asserted: whether a click on the glow's band reaches the window beneath. With Debian 12's Xwayland (22.1) it
  // did not in three runs and did in a fourth, so neither answer can be a test here.
});

// GNOME's keyboard settings: GLib's key-file settings in the test's home, read and written by gsettings as GNOME's own
// programs do, with GNOME's schemas (gnome-settings-daemon-common).
const keys = 'org.gnome.settings-daemon.plugins.media-keys';
const entry = (action: string) => `${keys}.custom-keybinding:/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-${action}/`;
const someoneElses = '/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/';
const gsettings = (home: string, ...args: string[]) =>
  execFileSync('gsettings', args, { encoding: 'utf8', env: { ...process.env, GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: join(home, 'config') } }).trim();
const gnomeEnv = { XDG_CURRENT_DESKTOP: 'GNOME', GSETTINGS_BACKEND: 'keyfile' };

test('on GNOME, a chord not heard from every window is offered as a GNOME keyboard shortcut: written only when asked, shown bound also after a restart, following a change of the chord, removed when asked or cleared', async () => {
  test.setTimeout(120_000);
  const home = freshHome();
  // Someone else's custom shortcut, which must stay as it is.
  gsettings(home, 'set', keys, 'custom-keybindings', `['${someoneElses}']`);
  gsettings(home, 'set', `${keys}.custom-keybinding:${someoneElses}`, 'command', 'gnome-calculator');
  const listed = () => gsettings(home, 'get', keys, 'custom-keybindings');
  // gsettings prints a text with single quotes in it between double quotes.
  const command = (action: string) => `'${realpathSync(binary)}' --${action}`;
  const launch = async () => {
    const program = await Program.launch({ home, display: mutter.xwayland, env: { ...mutter.session, ...gnomeEnv } });
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'), 30_000)).toBe(true);
    const page = await program.settings();
    await page.reload(); // the states as the registration left them
    return [program, page] as const;
  };
  let [program, page] = await launch();
  try {
    // The X11 key grab hears the chord only while an X11 window has the focus: the offer, and nothing written.
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveText('On this Wayland desktop it is heard only while a window of an X11 program has the focus.');
    const add = page.getByTestId('gnome-add-dismiss');
    await expect(add).toHaveText("Add to GNOME's keyboard shortcuts");
    await expect(page.getByTestId('gnome-shortcut-snooze')).toHaveCount(0); // no snooze chord
    expect(listed()).toBe(`['${someoneElses}']`);
    expect(gsettings(home, 'get', entry('dismiss'), 'command')).toBe("''");
    await page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..').screenshot({ path: join(shotsDir, 'gnome-shortcut-offered.png') });

    await add.click();
    await expect(page.getByTestId('gnome-bound-dismiss')).toHaveText("In GNOME's keyboard shortcuts: heard from every window.");
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveCount(0);
    expect(listed()).toBe(`['${someoneElses}', '/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-dismiss/']`);
    expect(gsettings(home, 'get', entry('dismiss'), 'binding')).toBe("'<Control><Shift>d'");
    expect(gsettings(home, 'get', entry('dismiss'), 'command')).toBe(`"${command('dismiss')}"`);
    expect(gsettings(home, 'get', entry('dismiss'), 'name')).toBe("'Tirvel: dismiss the glow'");
    await page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..').screenshot({ path: join(shotsDir, 'gnome-shortcut-bound.png') });

    // A new chord, typed in: GNOME's shortcut follows it.
    const recorder = page.getByRole('group', { name: 'Dismiss shortcut' });
    await recorder.getByRole('button', { name: 'Edit manually' }).click();
    await recorder.getByRole('textbox', { name: 'Dismiss shortcut' }).fill('Ctrl+Alt+K');
    await recorder.getByRole('button', { name: 'Done' }).click();
    expect(await waitFor(() => gsettings(home, 'get', entry('dismiss'), 'binding') === "'<Control><Alt>k'")).toBe(true);
    await expect(page.getByTestId('gnome-bound-dismiss')).toBeVisible();

    // After a restart, read back from GNOME's settings.
    await program.stop({ keepHome: true });
    [program, page] = await launch();
    await expect(page.getByTestId('gnome-bound-dismiss')).toBeVisible();
    await expect(page.getByRole('group', { name: 'Dismiss shortcut' })).toContainText('Ctrl + Alt + K');

    // The snooze chord: offered once there is one, runs --snooze, taken out with the chord.
    const snooze = page.getByRole('group', { name: 'Snooze shortcut' });
    await snooze.getByRole('button', { name: 'Edit manually' }).click();
    await snooze.getByRole('textbox', { name: 'Snooze shortcut' }).fill('Ctrl+Alt+S');
    await snooze.getByRole('button', { name: 'Done' }).click();
    await page.getByTestId('gnome-add-snooze').click();
    await expect(page.getByTestId('gnome-bound-snooze')).toBeVisible();
    expect(gsettings(home, 'get', entry('snooze'), 'command')).toBe(`"${command('snooze')}"`);
    expect(listed()).toContain('tirvel-snooze');
    await snooze.getByRole('button', { name: 'Clear' }).click();
    expect(await waitFor(() => !listed().includes('tirvel-snooze'))).toBe(true);
    await expect(page.getByTestId('gnome-shortcut-snooze')).toHaveCount(0);

    // Removed when asked: the offer again, and someone else's entry as it was.
    await page.getByTestId('gnome-remove-dismiss').click();
    await expect(page.getByTestId('gnome-add-dismiss')).toBeVisible();
    expect(listed()).toBe(`['${someoneElses}']`);
    expect(gsettings(home, 'get', `${keys}.custom-keybinding:${someoneElses}`, 'command')).toBe("'gnome-calculator'");
    expect(gsettings(home, 'get', entry('dismiss'), 'command')).toBe("''");
  } finally {
    await program.stop();
  }
});

test('on GNOME, a chord that the desktop\'s portal refuses is an X11 key grab, and GNOME\'s keyboard shortcuts are offered', async () => {
  // KDE's portal backend installed beside GNOME 43: the portal answers BindShortcuts with 2 (the stand-in does so).
  const [bus, address] = await sessionBus();
  const portal = spawn(join(dirname(binary), 'tirvel_e2e_portal'), ['--refuse'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let said = '';
  portal.stdout!.on('data', (d) => (said += d));
  let program: Program | undefined;
  try {
    expect(await waitFor(() => said.includes('ready'))).toBe(true);
    program = await Program.launch({ display: mutter.xwayland, env: { ...mutter.session, ...gnomeEnv, DBUS_SESSION_BUS_ADDRESS: address } });
    expect(await waitFor(() => said.includes('refused 2'))).toBe(true);
    expect(await waitFor(() => program!.output.includes("the dismiss shortcut is an X11 key grab: the desktop's portal did not take it (it refused, answer 2)"))).toBe(true);
    const page = await program.settings();
    await page.reload();
    await expect(page.getByTestId('shortcut-note-dismiss')).toHaveText("The desktop's shortcut portal did not bind it (it refused, answer 2), so it is an X11 key grab instead.");
    await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveText('On this Wayland desktop it is heard only while a window of an X11 program has the focus.');
    await expect(page.getByTestId('gnome-add-dismiss')).toBeVisible();
  } finally {
    await program?.stop();
    portal.kill();
    bus.kill();
  }
});
