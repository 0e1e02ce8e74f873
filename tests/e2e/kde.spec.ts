import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { startKWin } from './support/kwin';
import { Program, binary, waitFor } from './support/program';
import { NativeWindow } from './support/wayland';

// KDE Plasma's compositor (KWin, without a screen) with a native Wayland window, and the program in it as it starts
// there: its resident an X11 client of XWayland, its glows layer surfaces.

test('on KDE Plasma a glow due while a native window is full-screen is held, and shows once it leaves full-screen; KWin lists windows only to a program whose desktop entry asks', async () => {
  test.setTimeout(120_000);
  for (const listed of [true, false]) {
    const kwin = await startKWin(listed ? [binary] : []);
    let native: NativeWindow | undefined;
    let program: Program | undefined;
    try {
      native = await NativeWindow.open(kwin, { fullscreen: true });
      program = await Program.launch({ args: ['--minimized'], display: kwin.xwayland, env: kwin.session });
      await program.settings();
      const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      const shown = () => program!.sql(`SELECT shown_at IS NOT NULL FROM firings WHERE id = ${firing}`) === '1';
      if (!listed) {
        // Not seen: said once, and the glow goes over the full-screen window.
        expect(await waitFor(() => program!.output.includes('full-screen windows of this Wayland session: not listed by the compositor'))).toBe(true);
        expect(await waitFor(shown)).toBe(true);
        continue;
      }
      expect(await waitFor(() => program!.output.includes("full-screen windows of this Wayland session: from the compositor's window list (KDE Plasma's window management)"))).toBe(true);
      expect(await waitFor(() => program!.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);
      expect(shown()).toBe(false);

      native.windowed();
      expect(await waitFor(() => program!.output.includes(`overlay: showing held firing ${firing}`), 30_000)).toBe(true);
      expect(await waitFor(shown)).toBe(true);
      expect(await waitFor(async () => (await program!.overlays()).length > 0)).toBe(true);
      // Drawn as a layer surface (KWin offers the layer shell), which took the native window's focus from it at no point.
      expect(program.output).toContain('view host: on Wayland: the compositor offers a layer shell');
      expect(native.output).not.toContain('focus out');
    } finally {
      await program?.stop();
      native?.close();
      kwin.stop();
    }
  }
});

test('on KDE Plasma 5.27 the desktop\'s portal, started on demand, answers the dismiss chord without a key: the page says so and offers the command; the keys go to the window', async () => {
  test.setTimeout(120_000);
  const kwin = await startKWin([binary]);
  let native: NativeWindow | undefined;
  let program: Program | undefined;
  try {
    native = await NativeWindow.open(kwin, { fullscreen: true });
    // The portal is not running yet: the program's question about it starts it (xdg-desktop-portal, KDE's backend).
    program = await Program.launch({ args: ['--minimized'], display: kwin.xwayland, env: { ...kwin.session, DBUS_SESSION_BUS_ADDRESS: kwin.bus } });
    expect(await waitFor(() => program!.output.includes("the dismiss shortcut goes through the desktop's GlobalShortcuts portal"), 30_000)).toBe(true);
    // Plasma 5.27 answers "bound" with no shortcut in its answer: it leaves the key to its own settings.
    expect(await waitFor(() => program!.output.includes('the desktop answered without binding the dismiss shortcut to a key'), 30_000)).toBe(true);
    const page = await program.settings();
    await page.reload();
    const chord = page.getByRole('group', { name: 'Dismiss shortcut' }).locator('..');
    await expect(chord.getByText('Not active: the desktop gave it no key.')).toBeVisible();
    await expect(chord.locator('code', { hasText: 'tirvel --dismiss' })).toBeVisible();

    await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // shown over it
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program!.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
    kwin.keys('ctrl+shift+d'); // on the seat, where the native window has the keyboard
    expect(await waitFor(() => native!.output.split('key ').length > 3)).toBe(true); // all three keys reached it
    expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(native.output).not.toContain('focus out');
  } finally {
    await program?.stop();
    native?.close();
    kwin.stop();
  }
});
