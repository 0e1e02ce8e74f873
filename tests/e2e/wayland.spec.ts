import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { Program, binary, freshHome, pixel, sessionBus, waitFor, type Rgb } from './support/program';
import { NativeWindow, sessionUser, startSway, type Sway } from './support/wayland';

// A Wayland desktop (sway, headless) with native Wayland windows, and the program in it: natively, as it starts in a
// Wayland session (its windows Wayland clients, its glows layer surfaces), and as an X11 client of XWayland.

const isYellow = ([r, g, b]: Rgb) => r > 150 && g > 150 && b < 90;
const isWhite = ([r, g, b]: Rgb) => r > 240 && g > 240 && b > 240;

let sway: Sway;
test.beforeEach(async () => {
  sway = await startSway();
});
test.afterEach(() => sway.stop());

test('through XWayland, a glow shows above a focused native window without taking its focus', async () => {
  const native = await NativeWindow.open(sway, { fullscreen: true });
  const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland });
  try {
    await program.settings();
    expect(isWhite(pixel(sway.screenshot('wayland-native-before'), 2, 450))).toBe(true);
    await sway.click(400, 300);
    expect(await waitFor(() => native.output.includes('click 400 300'))).toBe(true); // clicks reach the window
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    // Prepared ahead of its due second: out of sight, it takes neither the focus nor a click.
    await program.invoke('e2e_prepare', { reminder });
    expect(await waitFor(async () => (await program.overlays()).some((p) => p.url().includes('prepared=1')))).toBe(true);
    await sway.click(1590, 450);
    expect(await waitFor(() => native.output.includes('click 1590 450'))).toBe(true);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-glow-above-native'), 2, 450)))).toBe(true);
    expect(isWhite(pixel(sway.screenshot('wayland-glow-above-native'), 800, 450))).toBe(true);
    expect(native.output).not.toContain('focus out');
  } finally {
    await program.stop();
    native.close();
  }
});

test('through XWayland, clicks on the glow reach the native window beneath, and the dismiss chord ends it from there', async () => {
  // Known limits of the XWayland path, both seen here: sway's XWayland gives the glow the clicks meant for a native
  // window beneath it (it ignores the X11 input shape), and an X11 key grab never sees keys that go to a native
  // window. Natively the glow is a layer surface and the chords come through the desktop's portal (cases below);
  // this path is what a compositor with neither gets. Playwright reports it the day it passes.
  test.fail();
  const native = await NativeWindow.open(sway, { fullscreen: true });
  const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland });
  try {
    await program.settings();
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'), 30_000)).toBe(true);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-glow-for-clicks'), 2, 450)))).toBe(true);
    await sway.click(5, 450);
    const clicked = await waitFor(() => native.output.includes('click 5 450'), 5_000);
    await sway.keys('ctrl+shift+d');
    const dismissed = await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut', 5_000);
    expect({ clicked, dismissed }).toEqual({ clicked: true, dismissed: true });
  } finally {
    await program.stop();
    native.close();
  }
});

test('natively, a glow is a layer surface: above a focused full-screen native window, clicks passing through, nothing taken before it', async () => {
  const native = await NativeWindow.open(sway, { fullscreen: true });
  const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland, env: sway.session });
  try {
    await program.settings();
    // Shown over a full-screen window, as the user may choose (held otherwise: a case below).
    await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false });
    expect(await waitFor(() => program.output.includes('view host: on Wayland: the compositor offers a layer shell'))).toBe(true);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    // Prepared ahead of its due second: a layer surface in its place drawing nothing, taking neither focus nor clicks.
    await program.invoke('e2e_prepare', { reminder });
    expect(await waitFor(async () => (await program.overlays()).some((p) => p.url().includes('prepared=in-place')))).toBe(true);
    await sway.click(3, 450); // (the pointer stays there: the pixels are read away from it)
    expect(await waitFor(() => native.output.includes('click 3 450'))).toBe(true);
    expect(isWhite(pixel(sway.screenshot('wayland-native-prepared'), 2, 200))).toBe(true);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-native-glow-above'), 2, 200)))).toBe(true);
    expect(isWhite(pixel(sway.screenshot('wayland-native-glow-above'), 800, 200))).toBe(true);
    await sway.click(5, 450);
    expect(await waitFor(() => native.output.includes('click 5 450'))).toBe(true); // through the glow
    expect(native.output).not.toContain('focus out');
    // Drawn into shared memory: the view host loads no graphics driver, and Qt's note about that is not passed on.
    expect(readFileSync(`/proc/${program.viewHost()}/maps`, 'utf8')).not.toMatch(/libEGL_mesa|\/dri\/|libgallium/);
    expect(program.output).not.toContain('client buffer integration');
  } finally {
    await program.stop();
    native.close();
  }
});

test('the settings page shows the dismiss chord as working only where it is heard, and offers the command to bind', async () => {
  const cases: { env: Record<string, string>; says: string }[] = [
    // The resident program as it starts: an X11 client, whose key grab hears keys only while an X11 window has them.
    { env: {}, says: 'On this Wayland desktop it is heard only while a window of an X11 program has the focus.' },
    // Told to run natively: no key grab at all.
    {
      env: { QT_QPA_PLATFORM: 'wayland' },
      says: 'Not active: this Wayland desktop offers no GlobalShortcuts portal, and a program not on XWayland cannot take keys of its own.',
    },
  ];
  for (const [i, c] of cases.entries()) {
    const program = await Program.launch({ args: [], display: sway.xwayland, env: { ...sway.session, ...c.env } });
    try {
      const page = await program.settings();
      const chord = page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..');
      await expect(chord.getByText(c.says)).toBeVisible();
      await expect(chord.locator('code', { hasText: 'tirvel --dismiss' })).toBeVisible();
      await chord.getByRole('button', { name: 'Copy' }).click();
      await expect(chord.getByRole('button', { name: 'Copied' })).toBeVisible();
      sway.screenshot(`wayland-shortcut-state-${i}`);
    } finally {
      await program.stop();
    }
  }
});

test('natively, the chords come through the desktop\'s GlobalShortcuts portal: one pressed while a native window has the focus ends the glow; one the portal declines or refuses is an X11 key grab, which the page says', async () => {
  // The portal is a stand-in on a session bus of the test's own (sway's own bus belongs to its user): it binds what
  // it is asked to, or declines as a user may, or refuses as xdg-desktop-portal does on GNOME 43 with KDE's backend
  // installed, and presses a bound shortcut as the desktop would.
  for (const refusal of [null, '--decline', '--refuse']) {
    const [bus, address] = await sessionBus();
    const portal = spawn(join(dirname(binary), 'tirvel_e2e_portal'), refusal ? [refusal] : [], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    let said = '';
    portal.stdout!.on('data', (d) => (said += d));
    const native = refusal ? undefined : await NativeWindow.open(sway, { fullscreen: true });
    let program: Program | undefined;
    try {
      expect(await waitFor(() => said.includes('ready'))).toBe(true);
      // Refused, the chord falls back to an X11 key grab, heard while an X11 window has the focus: the settings window,
      // shown, and an X11 window here as on GNOME (told so: sway offers a layer shell, where it would be native).
      const x11 = refusal ? { QT_QPA_PLATFORM: 'xcb' } : {};
      program = await Program.launch({ args: refusal ? [] : ['--minimized'], display: sway.xwayland, env: { ...sway.session, DBUS_SESSION_BUS_ADDRESS: address, ...x11 } });
      const page = await program.settings();
      const chord = page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..');
      if (refusal) {
        const why = refusal === '--decline' ? 'declined on the desktop' : 'it refused, answer 2';
        expect(await waitFor(() => program!.output.includes(`the dismiss shortcut is an X11 key grab: the desktop's portal did not take it (${why})`))).toBe(true);
        await page.reload();
        await expect(page.getByTestId('shortcut-note-dismiss')).toHaveText(`The desktop's shortcut portal did not bind it (${why}), so it is an X11 key grab instead.`);
        await expect(page.getByTestId('shortcut-warning-dismiss')).toHaveText('On this Wayland desktop it is heard only while a window of an X11 program has the focus.');
        await expect(chord.locator('code', { hasText: 'tirvel --dismiss' })).toBeVisible();
        sway.screenshot(`wayland-portal-refused${refusal}`);
        const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
        await program.invoke('e2e_spawn_for_firing', { firing, reminder });
        expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-portal-refused-glow'), 2, 200)))).toBe(true);
        await sway.click(1300, 500); // the settings window, an X11 window, takes the keyboard
        await sway.keys('ctrl+shift+d');
        expect(await waitFor(() => program!.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
        continue;
      }
      expect(await waitFor(() => said.includes('bound dismiss CTRL+SHIFT+d'))).toBe(true);
      // Once the program has the desktop's answer, the page (read afresh, as when the window opens) shows it working.
      expect(await waitFor(() => program!.output.includes('the desktop bound the dismiss shortcut to CTRL+SHIFT+d'))).toBe(true);
      await page.reload();
      await expect(chord.getByText('A new shortcut works at once.')).toBeVisible();
      await expect(chord.getByText(/Not active|heard only/)).toHaveCount(0);

      await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // shown over it
      const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-portal-glow'), 2, 200)))).toBe(true);
      expect(native!.output).not.toContain('focus out'); // the native window has the keyboard
      portal.stdin!.write('press dismiss\n');
      expect(await waitFor(() => said.includes('pressed dismiss 1'))).toBe(true);
      expect(await waitFor(() => program!.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
      expect(await waitFor(() => isWhite(pixel(sway.screenshot('wayland-portal-dismissed'), 2, 200)))).toBe(true);
    } finally {
      await program?.stop();
      native?.close();
      portal.kill();
      bus.kill();
    }
  }
});

test('`tirvel --dismiss` bound to a key in sway ends the glow while a native window has the focus', async () => {
  // What the settings page offers where no chord can be registered: the desktop runs the command line, as its own
  // user, which the running copy admits; the key never reaches the focused window.
  const home = freshHome();
  const programs = sessionUser.programs();
  const reach = ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR'].map((v, i) => `${v}=${join(home, ['data', 'config', 'run'][i])}`);
  sway.stop();
  sway = await startSway([`bindsym Ctrl+Alt+g exec env ${reach.join(' ')} ${join(programs, 'tirvel')} --dismiss`]);
  sessionUser.own(home);
  const native = await NativeWindow.open(sway, { fullscreen: true });
  const program = await Program.launch({
    args: ['--minimized'], home, binary: join(programs, basename(binary)), as: sessionUser.as, display: sway.xwayland, env: { ...sway.session, HOME: home },
  });
  try {
    await program.settings();
    await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // shown over it
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-bound-command-glow'), 2, 200)))).toBe(true);
    await sway.keys('ctrl+alt+g');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'command_line')).toBe(true);
    expect(await waitFor(() => isWhite(pixel(sway.screenshot('wayland-bound-command-dismissed'), 2, 200)))).toBe(true);
    expect(program.output).toContain('command-line request: {"op":"dismiss"');
    expect(native.output).not.toMatch(/focus out|key g/);
  } finally {
    await program.stop();
    native.close();
    if (programs !== dirname(binary)) rmSync(programs, { recursive: true, force: true });
  }
});

test('natively, a glow due while a native window is full-screen is held, and shows once it leaves full-screen', async () => {
  const native = await NativeWindow.open(sway, { fullscreen: true });
  const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland, env: sway.session });
  try {
    await program.settings();
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);
    expect(isWhite(pixel(sway.screenshot('wayland-fullscreen-held'), 2, 200))).toBe(true);
    expect(program.sql(`SELECT shown_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    native.windowed();
    expect(await waitFor(() => program.output.includes(`overlay: showing held firing ${firing}`), 30_000)).toBe(true);
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-fullscreen-left-shown'), 2, 200)))).toBe(true);
  } finally {
    await program.stop();
    native.close();
  }
});

test('without XWayland, the program runs natively on Wayland: its settings window shows, a glow is a layer surface, and the page says the chord cannot be heard', async () => {
  // sway set up without XWayland: its programs find no DISPLAY. The resident program would abort on X11.
  sway.stop();
  sway = await startSway([], 1, { xwayland: false });
  const program = await Program.launch({ args: [], display: null, env: sway.session });
  try {
    const page = await program.settings();
    expect(await waitFor(() => program.output.includes('no XWayland: running natively on Wayland'))).toBe(true);
    expect(program.output.match(/running natively on Wayland/g)).toHaveLength(1);
    expect(program.output).toContain('view host: on Wayland: the compositor offers a layer shell');
    // The settings window on screen (sway tiles it over the whole output: its page's background beside the cards),
    // with no chord claimed as working.
    const chord = page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..');
    await expect(chord.getByText('Not active: this Wayland desktop offers no GlobalShortcuts portal, and a program not on XWayland cannot take keys of its own.')).toBeVisible();
    await expect(chord.locator('code', { hasText: 'tirvel --dismiss' })).toBeVisible();
    const states = (await program.invoke('get_shortcut_states')) as Record<string, { active: boolean; problem: string | null }>;
    expect(states.dismiss.active).toBe(false);
    expect(states.dismiss.problem).toContain('no GlobalShortcuts portal');
    const before = sway.screenshot('wayland-no-xwayland-settings');
    expect(isYellow(pixel(before, 2, 200))).toBe(false);
    expect(pixel(before, 50, 600)).toEqual(await page.evaluate(() => {
      const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g)!.map(Number);
      return [r, g, b];
    }));

    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isYellow(pixel(sway.screenshot('wayland-no-xwayland-glow'), 2, 200)))).toBe(true);
    expect(await waitFor(() => program.sql(`SELECT shown_at IS NOT NULL FROM firings WHERE id = ${firing}`) === '1')).toBe(true);
    expect(await program.invoke('dismiss_current')).toBe(firing);
    expect(await waitFor(() => !isYellow(pixel(sway.screenshot('wayland-no-xwayland-dismissed'), 2, 200)))).toBe(true);
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
  }
});

test('natively on two outputs, a glow set for every screen is a layer surface on each, in its own output', async () => {
  sway.stop();
  sway = await startSway(['output HEADLESS-2 resolution 1600x900 position 1600 0'], 2);
  const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland, env: sway.session });
  try {
    await program.settings();
    expect(await waitFor(async () => ((await program.invoke('list_monitors')) as unknown[]).length === 2)).toBe(true);
    await program.invoke('set_setting', { key: 'monitor_mode', value: 'duplicate' });
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    // The left edge of each screen, and nothing at the right edge of the first (where the second's glow would be
    // drawn if it were placed by the whole layout's coordinates on the first output).
    let shot = '';
    expect(await waitFor(() => {
      shot = sway.screenshot('wayland-two-outputs');
      return isYellow(pixel(shot, 2, 200)) && isYellow(pixel(shot, 1602, 200));
    })).toBe(true);
    expect(isYellow(pixel(shot, 1597, 200))).toBe(false);
    expect(isYellow(pixel(shot, 800, 200)) || isYellow(pixel(shot, 2400, 200))).toBe(false);
  } finally {
    await program.stop();
  }
});

test('natively, after the pages\' renderer process was killed with only blank windows waiting in place, and under a glow, the screen stays clear and the next glow shows', async () => {
  test.setTimeout(120_000);
  const isRed = ([r, g, b]: Rgb) => r > 150 && g < 90 && b < 90;
  const isGreen = ([r, g, b]: Rgb) => g > 150 && r < 90 && b < 90;
  for (const when of ['with only blank windows waiting', 'under a glow']) {
    const program = await Program.launch({ args: ['--minimized'], display: sway.xwayland, env: sway.session });
    try {
      await program.settings();
      expect(await waitFor(() => program.output.includes('view host: on Wayland: the compositor offers a layer shell'))).toBe(true);
      const waiting = async () =>
        (await program.connect(true)).contexts()[0].pages().filter((p) => new URL(p.url()).search === '?blank=1').length;
      expect(await waitFor(async () => (await waiting()) === 3, 30_000)).toBe(true); // full-screen, in place
      const desktop = pixel(sway.screenshot('wayland-renderer-desktop'), 800, 450);
      const isDesktop = (rgb: Rgb) => rgb.every((v, i) => Math.abs(v - desktop[i]) < 8);
      const middle = (shot: string) => `${when}: the screen's middle is ${pixel(shot, 800, 450)}, not ${desktop}`;
      // On the left and right edges: its window is the whole screen.
      const glow = (color: string) => {
        const [firing, reminder] = recordFiring(program, { edges: ['left', 'right'], color, opacity: 1 });
        return program.invoke('e2e_spawn_for_firing', { firing, reminder });
      };
      const kill = async () => {
        const renderers = program.descendants().filter((pid) => {
          try {
            return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
          } catch {
            return false; // gone meanwhile
          }
        });
        expect(renderers.length).toBeGreaterThan(0);
        for (const pid of renderers) process.kill(pid, 'SIGKILL');
        expect(await waitFor(() => program.output.includes("a page's renderer process ended"))).toBe(true);
        // The pages are loaded again: connected afresh (the old connection keeps the dead pages), all three wait.
        expect(await waitFor(async () => (await waiting()) >= (when === 'under a glow' ? 2 : 3), 30_000)).toBe(true);
      };
      if (when === 'under a glow') {
        await glow('#FF0000');
        expect(await waitFor(() => isRed(pixel(sway.screenshot('wayland-renderer-before-kill'), 2, 450)))).toBe(true);
      }
      await kill();
      if (when !== 'under a glow') await glow('#FF0000');
      let shot = '';
      expect(await waitFor(() => isRed(pixel((shot = sway.screenshot('wayland-renderer-after-kill')), 2, 450)), 30_000)).toBe(true);
      expect(isDesktop(pixel(shot, 800, 450)), middle(shot)).toBe(true);

      expect(await program.invoke('dismiss_current')).not.toBeNull();
      expect(await waitFor(() => !isRed(pixel(sway.screenshot('wayland-renderer-dismissed'), 2, 450)))).toBe(true);
      await glow('#00FF00');
      expect(await waitFor(() => isGreen(pixel((shot = sway.screenshot('wayland-renderer-next-glow')), 2, 450)), 30_000)).toBe(true);
      expect(isDesktop(pixel(shot, 800, 450)), middle(shot)).toBe(true);
    } finally {
      await program.stop();
    }
  }
});
