import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { startMutter, type Mutter } from './support/mutter';
import { Program, waitFor } from './support/program';
import { NativeWindow } from './support/wayland';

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
let program: Program;
// A left-edge glow (136 px wide) on screen over a focused full-screen native window.
test.beforeEach(async () => {
  mutter = await startMutter();
  native = await NativeWindow.open(mutter, { fullscreen: true });
  program = await Program.launch({ args: ['--minimized'], display: mutter.xwayland, env: mutter.session });
  await program.settings();
  await program.invoke('set_setting', { key: 'hold_while_fullscreen', value: false }); // GNOME does not list native windows
  const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
  await program.invoke('e2e_spawn_for_firing', { firing, reminder });
  expect(await waitFor(() => program.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
});
test.afterEach(async () => {
  await program.stop();
  native.close();
  mutter.stop();
});

test('on GNOME glows go through XWayland, and the focused native window keeps the focus and its clicks beside the glow', async () => {
  expect(program.output).toContain('view host: on XWayland: the compositor offers no layer shell (as GNOME)');
  expect(await clickReaches(800, 450)).toBe(true);
  expect(native.output).not.toContain('focus out');
});

// Not asserted: whether a click on the glow's band reaches the window beneath. With Debian 12's Xwayland (22.1) it did
// not in three runs and did in a fourth, so neither answer can be a test here.
