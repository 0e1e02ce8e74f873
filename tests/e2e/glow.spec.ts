import { expect, test } from './support/test';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { recordFiring } from './support/fixtures';
import { Program, binary, cli, pixel, screenshot, visibleWindows, waitFor, xdotool } from './support/program';

type Rgb = [number, number, number];
const isRed = ([r, g, b]: Rgb) => r > 150 && g < 90 && b < 90;
const isGreen = ([r, g, b]: Rgb) => g > 150 && r < 90 && b < 90;
const isPlain = ([r, g, b]: Rgb) => Math.max(r, g, b) - Math.min(r, g, b) < 16;

test('a preview paints red along the left edge only and stop_preview takes it away', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    const style = { edges: ['left'], size_px: 120, color: '#FF0000', opacity: 1, fade_in_ms: 0, fade_out_ms: 200 };
    expect(await program.invoke('preview_glow_style', { style, name: null })).toBeNull();
    const overlay = await program.page('tirvel://app/overlay/');
    await overlay.waitForFunction(() => document.querySelector('.root')?.classList.contains('mounted'));
    // Its window is the band along that edge, as deep as the glow and its blur, not the whole screen.
    expect(await overlay.evaluate(() => [innerWidth, innerHeight])).toEqual([136, 900]);

    let shot = '';
    expect(await waitFor(() => isRed(pixel((shot = screenshot('preview-left-red')), 2, 450)))).toBe(true);
    expect(isPlain(pixel(shot, 1597, 450))).toBe(true);
    expect(isPlain(pixel(shot, 800, 2))).toBe(true);
    expect(isPlain(pixel(shot, 800, 897))).toBe(true);
    expect(isPlain(pixel(shot, 800, 450))).toBe(true);

    expect(await program.invoke('stop_preview')).toBeNull();
    expect(await waitFor(() => isPlain(pixel((shot = screenshot('preview-stopped')), 2, 450)))).toBe(true);
  } finally {
    await program.stop();
  }
});

test('a glow\'s window comes back blank when the glow ends, and shows the next glow alone, without loading a page', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const context = (await program.connect()).contexts()[0];
    const overlayPages = () => context.pages().filter((p) => p.url().startsWith('tirvel://app/overlay/'));
    expect(await waitFor(() => overlayPages().length === 3, 30_000)).toBe(true); // the blank ones
    const style = { size_px: 120, opacity: 1, fade_in_ms: 0, fade_out_ms: 100 };
    await program.invoke('preview_glow_style', { style: { ...style, edges: ['left'], color: '#FF0000', name_position: 'corner-tr' }, name: 'Tea' });
    const page = await program.page('tirvel://app/overlay/');
    expect(await waitFor(() => isRed(pixel(screenshot('recycled-first-glow'), 2, 450)))).toBe(true);
    expect(await page.evaluate(() => [innerWidth, innerHeight])).toEqual([1600, 900]); // a name: the whole screen
    await page.evaluate(() => ((window as unknown as { firstGlow: boolean }).firstGlow = true));

    await program.invoke('stop_preview');
    await page.waitForFunction(() => location.search === '?blank=1' && !document.querySelector('.root')!.hasChildNodes(),
      undefined, { polling: 100 });
    expect(await waitFor(() => isPlain(pixel(screenshot('recycled-cleared'), 2, 450)))).toBe(true);

    await program.invoke('preview_glow_style', { style: { ...style, edges: ['top'], color: '#00FF00' }, name: null });
    await page.waitForFunction(() => document.querySelector('.root')!.classList.contains('mounted'), undefined, { polling: 100 });
    // The same document: nothing was loaded for the second glow, and nothing of the first one is left in it.
    expect(await page.evaluate(() => (window as unknown as { firstGlow?: boolean }).firstGlow)).toBe(true);
    expect(await page.evaluate(() => [document.querySelectorAll('.glow').length, document.querySelectorAll('.names').length]))
      .toEqual([1, 0]);
    expect(await page.evaluate(() => [innerWidth, innerHeight])).toEqual([1600, 136]);
    let shot = '';
    expect(await waitFor(() => isGreen(pixel((shot = screenshot('recycled-second-glow')), 800, 2)))).toBe(true);
    expect(isPlain(pixel(shot, 2, 450))).toBe(true);
    expect(overlayPages().length).toBe(3);
  } finally {
    await program.stop();
  }
});

test('the glow fades in, and a sparkle stays visible after the glow has faded out', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    const style = {
      edges: ['left'], size_px: 120, color: '#00FF00', opacity: 1, fade_in_ms: 1500, fade_out_ms: 250,
      completion_effect: 'sparkle',
    };
    // The overlay page notes its opacity at every frame it draws, from its first: the whole fade-in is seen, however
    // busy the machine.
    const context = (await program.connect()).contexts()[0];
    await context.addInitScript(() => {
      const seen: number[] = ((window as unknown as { opacities: number[] }).opacities = []);
      const note = () => {
        const root = document.querySelector('.root');
        if (root) seen.push(Number(getComputedStyle(root).opacity));
        if (seen.at(-1) !== 1) requestAnimationFrame(note);
      };
      requestAnimationFrame(note);
    });
    await program.invoke('preview_glow_style', { style, name: null });
    const overlay = await program.page('tirvel://app/overlay/');
    await overlay.reload(); // the window opened before the script was in place: shown already, it fades in again
    const opacities = () => overlay.evaluate(() => (window as unknown as { opacities: number[] }).opacities);
    expect(await waitFor(async () => (await opacities()).at(-1) === 1)).toBe(true);
    // Values between hidden and shown, rising.
    const samples = await opacities();
    expect(samples.some((o) => o > 0.05 && o < 0.95)).toBe(true);
    expect(samples).toEqual([...samples].sort((a, b) => a - b));
    expect(await waitFor(() => isGreen(pixel(screenshot('sparkle-before'), 2, 450)))).toBe(true);

    await program.invoke('stop_preview');
    await overlay.waitForFunction(() => document.querySelector('.root')?.classList.contains('dismissing'));
    const state = await overlay.evaluate(() => {
      // Every animation held at 600 ms into the dismissal, however late this runs: past the 250 ms fade-out, inside
      // the 1.7 s sparkle.
      for (const animation of document.getAnimations()) {
        animation.pause();
        animation.currentTime = 600;
      }
      return {
      root: Number(getComputedStyle(document.querySelector('.root')!).opacity),
      glow: Number(getComputedStyle(document.querySelector('.glow')!).opacity),
      brightestStar: Math.max(
        ...Array.from(document.querySelectorAll('.star')).map((s) => Number(getComputedStyle(s).opacity)),
      ),
      };
    });
    screenshot('sparkle-playing');
    expect(state.root).toBe(1);
    expect(state.glow).toBe(0);
    expect(state.brightestStar).toBeGreaterThan(0.5);
  } finally {
    await program.stop();
  }
});

test('a glow takes neither the keyboard focus nor the clicks meant for the window below', async () => {
  const program = await Program.launch();
  try {
    const page = await program.settings();
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    const settings = visibleWindows('Tirvel')[0];
    xdotool('windowactivate', '--sync', settings);
    await page.evaluate(() => {
      const w = window as unknown as { clicks: number };
      w.clicks = 0;
      document.addEventListener('click', () => w.clicks++);
    });

    const style = { edges: ['top', 'bottom', 'left', 'right'], size_px: 200, color: '#FF00FF', opacity: 1 };
    await program.invoke('preview_glow_style', { style });
    const overlay = await program.page('tirvel://app/overlay/');
    await overlay.waitForFunction(() => document.querySelector('.root')?.classList.contains('mounted'));
    expect(await overlay.evaluate(() => [innerWidth, innerHeight])).toEqual([1600, 900]); // four edges: the screen
    await new Promise((r) => setTimeout(r, 500));
    screenshot('glow-over-settings');

    expect(xdotool('getactivewindow').trim()).toBe(settings);
    xdotool('mousemove', '800', '450', 'click', '1'); // the middle of the screen, inside the settings window
    await page.waitForFunction(() => (window as unknown as { clicks: number }).clicks === 1);
    // The window that took the click did not rise above the glow.
    expect(xdotool('getactivewindow').trim()).toBe(settings);
    const shot = screenshot('glow-after-click');
    expect(pixel(shot, 800, 2)[0]).toBeGreaterThan(150);
    expect(pixel(shot, 800, 2)[2]).toBeGreaterThan(150);
    await program.invoke('stop_preview');
  } finally {
    await program.stop();
  }
});

test('overlay pages can listen to events but cannot call commands', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    // Before the overlay page runs: keep a handle on the bridge its own channel receives.
    const context = (await program.connect()).contexts()[0];
    await context.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      let original: any;
      Object.defineProperty(window, 'QWebChannel', {
        configurable: true,
        get: () => original,
        set: (ctor: any) => {
          original = function (transport: unknown, ready: (channel: any) => void) {
            return new ctor(transport, (channel: any) => {
              w.pageBridge = channel.objects.bridge;
              ready(channel);
            });
          };
        },
      });
    });
    await program.invoke('preview_glow_style', {
      style: { edges: ['top'], size_px: 40, color: '#0000FF', opacity: 0.5, fade_out_ms: 3000 },
    });
    const overlay = await program.page('tirvel://app/overlay/');
    await overlay.reload(); // a window that opened before the script was in place gets it now
    await overlay.waitForSelector('.root[data-listening]', { state: 'attached' });
    const members = await overlay.evaluate(() => {
      const bridge = (window as unknown as { pageBridge: any }).pageBridge;
      bridge.deleteLater(); // a hostile page trying to pull the bridge away
      return Object.keys(bridge);
    });
    expect(members).toContain('event');
    expect(members).not.toContain('invoke');
    expect(members).not.toContain('reply');
    // The bridge is still there: the dismissal reaches the page and the program lives on. The page itself says
    // when its dismissal begins (its window closes once the fade-out is over, which a busy machine may reach first).
    const dismissing = overlay.evaluate(
      () =>
        new Promise<boolean>((resolve) => {
          const root = document.querySelector('.root')!;
          new MutationObserver(() => root.classList.contains('dismissing') && resolve(true)).observe(root, { attributes: true });
        }),
    );
    expect(await program.invoke('stop_preview')).toBeNull();
    expect(await dismissing).toBe(true);
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
  }
});

test('a firing glows until dismiss_current records it and tells the settings page', async () => {
  const program = await Program.launch();
  try {
    const dismissed = await program.recordEvents('overlay:dismissed');
    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });

    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    let shot = '';
    expect(await waitFor(() => isGreen(pixel((shot = screenshot('firing-bottom-green')), 800, 897)))).toBe(true);
    expect(isPlain(pixel(shot, 800, 2))).toBe(true);

    expect(await program.invoke('dismiss_current')).toBe(firing);
    expect(program.sql(`SELECT dismissal_method, dismissed_at IS NOT NULL FROM firings WHERE id = ${firing}`)).toBe('tray|1');
    expect(program.sql(`SELECT completed_count FROM stats_daily WHERE date = date('now')`)).toBe('1');
    expect(await waitFor(async () => (await dismissed()).length === 1)).toBe(true);
    expect((await dismissed())[0]).toEqual({
      firing_id: firing,
      method: 'tray',
    });
    expect(await waitFor(() => isPlain(pixel((shot = screenshot('firing-dismissed')), 800, 897)))).toBe(true);
    expect(await program.invoke('dismiss_current')).toBeNull();
  } finally {
    await program.stop();
  }
});

test('an undone glow lasts its full timeout, however long the first showing had been on screen', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    program.sql(`UPDATE reminders SET timeout_seconds = 8 WHERE id = ${reminder}`);
    const onScreen = () => program.output.split(`overlay: firing ${firing} is on screen`).length - 1;
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => onScreen() === 1)).toBe(true);
    expect(await program.invoke('dismiss_current')).toBe(firing);
    expect(await program.invoke('undo_last_dismiss')).toBe(firing);
    expect(await waitFor(() => onScreen() === 2)).toBe(true);
    expect(await waitFor(() => isRed(pixel(screenshot('undone-glow-back'), 2, 450)))).toBe(true);

    const timedOut = `overlay: dismissed firing ${firing} (reminder ${reminder}) via timeout`;
    expect(await waitFor(() => program.output.includes(timedOut), 30_000)).toBe(true);
    const [method, undoneAt, dismissedAt] = program
      .sql(`SELECT dismissal_method, undone_at, dismissed_at FROM firings WHERE id = ${firing}`)
      .split('|');
    expect(method).toBe('timeout');
    // The timer of the first showing would have ended it 8 s after that showing, before 8 s had passed since the undo.
    expect(Date.parse(dismissedAt) - Date.parse(undoneAt)).toBeGreaterThanOrEqual(8000);
    expect(program.output.split(timedOut).length - 1).toBe(1);
    expect(await waitFor(() => isPlain(pixel(screenshot('undone-glow-timed-out'), 2, 450)))).toBe(true);
  } finally {
    await program.stop();
  }
});

test('a view host killed while a glow fades out does not bring the glow back', async () => {
  const program = await Program.launch(); // the settings window on screen: a new host is started for it
  try {
    await program.settings();
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    program.sql(`UPDATE glow_styles SET fade_out_ms = 60000 WHERE id = (SELECT glow_style_id FROM reminders WHERE id = ${reminder})`);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isRed(pixel(screenshot('fading-before-kill'), 2, 450)))).toBe(true);
    const glow = await program.page('tirvel://app/overlay/?blank=1&color=%23FF0000');
    expect(await program.invoke('dismiss_current')).toBe(firing);
    await glow.waitForFunction(() => document.querySelector('.root')?.classList.contains('dismissing'), undefined, { polling: 100 });

    const host = program.viewHost()!;
    process.kill(host, 'SIGKILL');
    expect(await waitFor(() => program.output.includes('view host ended unexpectedly'))).toBe(true);
    expect(await waitFor(() => program.viewHost() !== undefined && program.viewHost() !== host)).toBe(true);
    await program.connect(true);
    // A preview asked for after the new host was given what it should hold: once it is painted, that has been built.
    await program.invoke('preview_glow_style', { style: { edges: ['top'], size_px: 120, color: '#00FF00', opacity: 1, fade_in_ms: 0 }, name: null });
    let shot = '';
    expect(await waitFor(() => isGreen(pixel((shot = screenshot('fading-after-kill')), 800, 2)), 30_000)).toBe(true);
    expect(isPlain(pixel(shot, 2, 450))).toBe(true);
    expect((await program.overlays()).map((p) => p.url()).filter((u) => u.includes('color=%23FF0000'))).toEqual([]);
    expect(program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`)).toBe('tray');
  } finally {
    await program.stop();
  }
});

test('reduced motion: chosen on the page, the glow has no pulse, no effect and a short fade; the page also honours the engine\'s own wish', async () => {
  test.setTimeout(90_000);
  const program = await Program.launch();
  try {
    const settings = await program.settings();
    const motion = settings.getByRole('combobox', { name: 'Reduce motion' });
    await expect(motion).toHaveValue('desktop');
    await motion.selectOption({ label: 'On: no pulse or effects, short fades' });
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'reduce_motion'") === 'true')).toBe(true);

    const style = {
      edges: ['left'], size_px: 120, color: '#00FF00', opacity: 0.8, pulse: true, pulse_period_ms: 1000, fade_in_ms: 800,
      fade_out_ms: 800, completion_effect: 'ripple',
    };
    const drawn = async () => {
      const overlay = await program.page('tirvel://app/overlay/');
      await overlay.waitForFunction(() => document.querySelector('.root')?.classList.contains('mounted'));
      return {
        url: overlay.url(),
        overlay,
        ...(await overlay.evaluate(() => {
          const root = document.querySelector<HTMLElement>('.root')!;
          return {
            pulse: getComputedStyle(document.querySelector('.glow')!).animationName,
            fadeIn: getComputedStyle(root).getPropertyValue('--fade-in').trim(),
            transition: getComputedStyle(root).transitionDuration,
          };
        })),
      };
    };
    await program.invoke('preview_glow_style', { style, name: null });
    let glow = await drawn();
    expect(glow.url).toContain('&pulse=0&');
    expect(glow.url).toContain('&fade_in_ms=100&fade_out_ms=100&effect=none');
    expect(glow.pulse).toBe('none');
    expect(glow.transition).toBe('0.1s');
    await program.invoke('stop_preview');
    // Its page gone (or blank again), so that the next one found is the next preview's.
    expect(await waitFor(async () => (await program.overlays()).length === 0)).toBe(true);

    await motion.selectOption({ label: 'Follow the desktop' });
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'reduce_motion'") === 'null')).toBe(true);
    await program.invoke('preview_glow_style', { style, name: null });
    glow = await drawn();
    expect(glow.url).toContain('pulse=1&pulse_ms=1000&fade_in_ms=800&fade_out_ms=800&effect=ripple');
    expect(glow.pulse).toBe('pulse');
    expect(glow.fadeIn).toBe('800ms');

    // The engine's prefers-reduced-motion: the same page, asked for less motion, calms itself.
    await glow.overlay.emulateMedia({ reducedMotion: 'reduce' });
    await glow.overlay.reload();
    await glow.overlay.waitForFunction(() => document.querySelector('.root')?.classList.contains('mounted'));
    expect(await glow.overlay.evaluate(() => getComputedStyle(document.querySelector('.glow')!).animationName)).toBe('none');
    expect(await glow.overlay.evaluate(() => getComputedStyle(document.querySelector('.root')!).getPropertyValue('--fade-in').trim())).toBe('100ms');
  } finally {
    await program.stop();
  }
});

test('a due glow waits while a window is full-screen and shows when it leaves full-screen; the switch lets it through', async () => {
  test.setTimeout(90_000);
  const program = await Program.launch();
  try {
    const settings = await program.settings();
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    const id = visibleWindows('Tirvel')[0];
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'add,fullscreen']);
    xdotool('windowactivate', '--sync', id);
    await new Promise((r) => setTimeout(r, 500));

    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);
    await new Promise((r) => setTimeout(r, 2500));
    expect(isGreen(pixel(screenshot('held-fullscreen'), 800, 897))).toBe(false);
    expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'remove,fullscreen']);
    expect(await waitFor(() => isGreen(pixel(screenshot('held-released'), 800, 897)))).toBe(true);
    expect(await program.invoke('dismiss_current')).toBe(firing);

    // Switched off on the page: a full-screen window no longer holds a glow.
    await settings.getByRole('checkbox', { name: 'Hold glows while a window is full-screen' }).uncheck();
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'hold_while_fullscreen'") === 'false')).toBe(true);
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'add,fullscreen']);
    xdotool('windowactivate', '--sync', id);
    const [second] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing: second, reminder: reminder + 1 });
    expect(await waitFor(() => isGreen(pixel(screenshot('held-switched-off'), 800, 897)))).toBe(true);
  } finally {
    await program.stop();
  }
});

test('a glow due while nobody has given input for the set minutes waits, and is shown at the first input', async () => {
  test.setTimeout(150_000);
  const program = await Program.launch({ env: { TIRVEL_E2E_IDLE_TIME: '1' } });
  const idle = () => Number(execFileSync(join(dirname(binary), 'tirvel_idle_time'), { encoding: 'utf8' }));
  try {
    const page = await program.settings();
    await expect(page.getByLabel('Hold glows while I am away')).toBeChecked();
    await page.getByLabel('Minutes without input').fill('1');
    await page.getByLabel('Minutes without input').press('Tab');
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'away_minutes'") === '1')).toBe(true);

    // A minute without input (the test's own key presses above were the last).
    expect(await waitFor(() => idle() >= 61_000, 120_000)).toBe(true);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (away)`))).toBe(true);
    expect(isRed(pixel(screenshot('away-held'), 2, 450))).toBe(false);
    expect(program.sql(`SELECT shown_at IS NULL AND dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    xdotool('mousemove', '800', '300');
    expect(await waitFor(() => isRed(pixel(screenshot('away-back'), 2, 450)))).toBe(true);
    expect(program.output).toContain(`overlay: showing held firing ${firing}`);
    expect(program.output).toContain('idle time from the X server');
  } finally {
    await program.stop();
  }
});

test('a glow held when the program ended is shown at its next start', async () => {
  test.setTimeout(90_000);
  const program = await Program.launch();
  const windowId = async () => {
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    return visibleWindows('Tirvel')[0];
  };
  try {
    await program.settings();
    const id = await windowId();
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'add,fullscreen']);
    xdotool('windowactivate', '--sync', id);
    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);
  } finally {
    await program.stop({ keepHome: true }); // ended while it held the glow
  }
  const again = await Program.launch({ args: ['--minimized'], home: program.home, commands: false });
  try {
    const firing = program.sql('SELECT MAX(id) FROM firings');
    expect(await waitFor(() => again.output.includes(`overlay: showing held firing ${firing}`), 30_000)).toBe(true);
    expect(await waitFor(() => isGreen(pixel(screenshot('held-at-exit-shown'), 800, 897)))).toBe(true);
    expect(again.sql(`SELECT shown_at IS NOT NULL AND dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
  } finally {
    await again.stop();
  }
});

test('a glow on screen when the program is killed is shown again at its next start; one on screen when the user quits is not', async () => {
  test.setTimeout(120_000);
  for (const { how, back } of [
    { how: 'killed', back: true },
    { how: 'quit', back: false },
  ]) {
    const program = await Program.launch({ args: ['--minimized'] });
    let firing = 0;
    try {
      await program.settings();
      let reminder: number;
      [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      expect(await waitFor(() => program.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
      if (how === 'killed') {
        program.process.kill('SIGKILL');
      } else {
        expect((await cli(program.home, ['--quit'])).code).toBe(0);
      }
      await program.exit;
    } finally {
      await program.stop({ keepHome: true });
    }
    expect(program.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`)).toBe(back ? '' : 'quit');
    const again = await Program.launch({ args: ['--minimized'], home: program.home });
    try {
      await again.settings(); // started, its scheduler too
      if (back) {
        expect(await waitFor(() => again.output.includes(`overlay: showing held firing ${firing}`), 30_000)).toBe(true);
        expect(await waitFor(() => isGreen(pixel(screenshot('open-at-kill-shown'), 800, 897)))).toBe(true);
        expect(await again.invoke('dismiss_current')).toBe(firing);
      } else {
        expect(await again.invoke('dismiss_current')).toBeNull();
        expect(isGreen(pixel(screenshot('open-at-quit-gone'), 800, 897))).toBe(false);
      }
      expect(again.sql("SELECT COUNT(*) FROM stats_daily")).toBe(back ? '1' : '0');
    } finally {
      await again.stop();
    }
  }
});

test('following the desktop, a change of its animations switch reaches the next glows without a restart', async () => {
  // GLib's key-file settings: the program and this test share them without a session bus.
  const program = await Program.launch({ args: ['--minimized'], env: { GSETTINGS_BACKEND: 'keyfile' } });
  const gsettings = (value: string) =>
    execFileSync('gsettings', ['set', 'org.gnome.desktop.interface', 'enable-animations', value], {
      env: { ...process.env, GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: join(program.home, 'config') },
    });
  try {
    await program.settings();
    const style = { edges: ['left'], size_px: 120, color: '#00FF00', opacity: 0.8, pulse: true, pulse_period_ms: 1000 };
    const newestOverlay = async () => (await program.overlays()).at(-1)?.url() ?? '';
    // Previews are drawn again until one shows the desktop's current wish (it is read in the background).
    const drawnWith = (pulse: string) =>
      waitFor(async () => {
        await program.invoke('preview_glow_style', { style, name: null });
        await new Promise((r) => setTimeout(r, 300));
        return (await newestOverlay()).includes(`&pulse=${pulse}&`);
      }, 30_000);
    expect(await drawnWith('1')).toBe(true);
    gsettings('false');
    expect(await drawnWith('0')).toBe(true);
    gsettings('true');
    expect(await drawnWith('1')).toBe(true);
  } finally {
    await program.stop();
  }
});
