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
