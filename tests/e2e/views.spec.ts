import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { Program, binary, cli, pixel, processesOf, screenshot, visibleWindows, waitFor, xdotool } from './support/program';

// The resident program hosts no web view itself: its view host runs only while a view is needed.

const isRed = ([r, g, b]: [number, number, number]) => r > 150 && g < 90 && b < 90;
const isGreen = ([r, g, b]: [number, number, number]) => g > 150 && r < 90 && b < 90;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Whether a process has the web engine's library mapped. */
function hasWebEngine(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/maps`, 'utf8').includes('libQt6WebEngineCore');
  } catch {
    return false;
  }
}

test('started --minimized and left idle, the program runs alone: no view host, no web engine', async () => {
  const program = await Program.launch({ args: ['--minimized'], commands: false });
  try {
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'))).toBe(true);
    await sleep(3000);
    expect(program.descendants()).toEqual([]);
    expect(hasWebEngine(program.process.pid!)).toBe(false);
    expect(program.output).not.toContain('view host started');
  } finally {
    await program.stop();
  }
});

test('the view host ends after the settings window is let go and its linger is over; it comes back when asked', async () => {
  test.setTimeout(60_000);
  const program = await Program.launch({
    commands: false,
    env: { TIRVEL_E2E_SETTINGS_RELEASE_MS: '1500', TIRVEL_E2E_VIEW_LINGER_MS: '2000' },
  });
  try {
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    const host = program.viewHost();
    expect(host).toBeDefined();
    expect(hasWebEngine(host!)).toBe(true);
    xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
    xdotool('key', 'alt+F4');
    expect(await waitFor(() => visibleWindows('Tirvel').length === 0)).toBe(true);
    // Hidden: released after 1.5 s, then the host lingers 2 s and ends with everything it started.
    expect(await waitFor(() => program.descendants().length === 0, 20_000)).toBe(true);
    expect(program.output).toContain('settings window released');
    // The log line is written by the logging thread, maybe just after the host is gone.
    expect(await waitFor(() => program.output.includes('view host ended after 2 s without a window'))).toBe(true);
    expect(program.process.exitCode).toBeNull();

    // A second launch asks for the settings again: a new host shows them.
    const second = await Program.launch({ home: program.home, commands: false });
    expect(await second.exit).toBe(0);
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    expect(program.viewHost()).not.toBe(host);
  } finally {
    await program.stop();
  }
});

test('a glow on screen comes back after its view host was killed, with the same firing still open and without its chime', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    program.sql(`UPDATE reminders SET play_sound = 1 WHERE id = ${reminder}`);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isRed(pixel(screenshot('host-before-kill'), 2, 450)))).toBe(true);
    const chimed = await program.page('tirvel://app/overlay/?blank=1&color=%23FF0000');
    expect(chimed.url()).toContain('&sound=1');
    await chimed.waitForFunction(() => document.querySelector<HTMLElement>('.root')?.dataset.sound !== undefined, undefined, { polling: 100 });

    // Killed seconds after it started: a host that had shown its windows is replaced at once, not after a wait.
    const host = program.viewHost()!;
    const killedAt = Date.now();
    process.kill(host, 'SIGKILL');
    expect(await waitFor(() => program.output.includes('view host ended unexpectedly'))).toBe(true);
    expect(program.output).toContain('view host: starting a new one at once');
    expect(await waitFor(() => program.viewHost() !== undefined && program.viewHost() !== host)).toBe(true);
    expect(await waitFor(() => isRed(pixel(screenshot('host-after-kill'), 2, 450)), 20_000)).toBe(true);
    console.log(`glow back on screen ${Date.now() - killedAt} ms after its view host was killed`);
    await program.connect(true);
    // Its chime has played: the page the new host was given has no sound to play.
    expect((await program.page('tirvel://app/overlay/?blank=1&color=%23FF0000')).url()).not.toContain('sound=1');
    expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
  }
});

/** The pids of the view host's renderer processes. */
function renderers(program: Program): number[] {
  const cmdline = (pid: number) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return ''; // gone meanwhile
    }
  };
  return program.descendants().filter((pid) => cmdline(pid).includes('--type=renderer'));
}

/**
 * Kills the pages' renderer processes and waits for the host to have started another; connects again (the old
 * connection keeps the dead pages).
 */
async function killRenderers(program: Program): Promise<void> {
  const killed = renderers(program);
  expect(killed.length).toBeGreaterThan(0);
  for (const pid of killed) process.kill(pid, 'SIGKILL');
  expect(await waitFor(() => program.output.includes("a page's renderer process ended"))).toBe(true);
  expect(await waitFor(() => renderers(program).some((pid) => !killed.includes(pid)), 20_000)).toBe(true);
  await program.connect(true);
}

test('a glow counts as shown once its page has drawn it, not when its window is put on screen', async () => {
  // Held while a window is full-screen, then let through with the pages' renderer stopped: the host puts the glow's
  // window in place but no page can draw it, so the glow is not shown (no shown time, no timeout running); let go,
  // it is drawn and shown.
  const program = await Program.launch();
  let stopped: number[] = [];
  try {
    await program.settings();
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    const id = visibleWindows('Tirvel')[0];
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'add,fullscreen']);
    xdotool('windowactivate', '--sync', id);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);
    stopped = renderers(program);
    for (const pid of stopped) process.kill(pid, 'SIGSTOP');
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'remove,fullscreen']);
    expect(await waitFor(() => program.output.includes(`overlay: showing held firing ${firing}`))).toBe(true);
    // The glow's window, at the screen's left edge, as tall as the screen.
    const host = String(program.viewHost());
    const placed = () =>
      xdotool('search', '--onlyvisible', '--pid', host).trim().split('\n').some((w) => {
        const g = xdotool('getwindowgeometry', w);
        return /Position: 0,0 /.test(g) && /Geometry: \d+x900/.test(g);
      });
    expect(await waitFor(placed)).toBe(true);
    expect(program.output).not.toContain(`overlay: firing ${firing} is on screen`);
    expect(program.sql(`SELECT shown_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    for (const pid of stopped.splice(0)) process.kill(pid, 'SIGCONT');
    expect(await waitFor(() => program.output.includes(`overlay: firing ${firing} is on screen`))).toBe(true);
    expect(program.sql(`SELECT shown_at IS NOT NULL FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(await waitFor(() => isRed(pixel(screenshot('shown-when-drawn'), 2, 450)))).toBe(true);
  } finally {
    for (const pid of stopped) process.kill(pid, 'SIGCONT');
    await program.stop();
  }
});

// A glow on the left and right edges takes the whole screen: its window's middle is where a page that lost its
// transparent background shows white.
for (const { when, soundAgain } of [
  { when: 'with only blank windows waiting', soundAgain: true }, // the glow's first showing comes after the death
  { when: 'under a glow', soundAgain: false },
]) {
  test(`after the pages' renderer process was killed ${when}, the screen stays clear, the glow is on it without a second chime, the next glow shows and the settings page answers`, async () => {
    test.setTimeout(90_000);
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      await program.settings();
      const isWaiting = (p: { url(): string }) => new URL(p.url()).search === '?blank=1';
      const blanks = async () => (await program.connect(true)).contexts()[0].pages().filter(isWaiting).length;
      expect(await waitFor(async () => (await blanks()) === 3, 30_000)).toBe(true);
      const desktop = pixel(screenshot('renderer-desktop'), 800, 450);
      const isDesktop = (rgb: [number, number, number]) => rgb.every((v, i) => Math.abs(v - desktop[i]) < 8);
      const glow = (color: string) => {
        const [firing, reminder] = recordFiring(program, { edges: ['left', 'right'], color, opacity: 1, fade_in_ms: 250 });
        program.sql(`UPDATE reminders SET play_sound = 1 WHERE id = ${reminder}`);
        return program.invoke('e2e_spawn_for_firing', { firing, reminder }).then(() => firing);
      };
      // The glow's page, once its glow is on its window (mounted): whether it played the chime is decided by then.
      const chimed = async () => {
        await program.connect(true);
        const page = await program.page('tirvel://app/overlay/');
        await page.waitForFunction(() => document.querySelector('.root')!.classList.contains('mounted'), undefined, { polling: 100 });
        return page.evaluate(() => document.querySelector<HTMLElement>('.root')!.dataset.sound !== undefined);
      };

      let firing = 0;
      if (when === 'under a glow') {
        firing = await glow('#FF0000');
        expect(await waitFor(() => isRed(pixel(screenshot('renderer-before-kill'), 2, 450)))).toBe(true);
        expect(await chimed()).toBe(true);
      }
      await killRenderers(program);
      if (when !== 'under a glow') firing = await glow('#FF0000');
      let shot = '';
      expect(await waitFor(() => isRed(pixel((shot = screenshot('renderer-after-kill')), 2, 450)), 20_000)).toBe(true);
      expect(isDesktop(pixel(shot, 800, 450)), `the screen's middle is ${pixel(shot, 800, 450)}, not ${desktop}`).toBe(true);
      expect(await chimed()).toBe(soundAgain);
      expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

      // The window goes back to the waiting ones and is given the next glow, which is seen.
      expect(await program.invoke('dismiss_current')).not.toBeNull();
      expect(await waitFor(() => !isRed(pixel(screenshot('renderer-dismissed'), 2, 450)))).toBe(true);
      await glow('#00FF00');
      expect(await waitFor(() => isGreen(pixel((shot = screenshot('renderer-next-glow')), 2, 450)), 20_000)).toBe(true);
      expect(isDesktop(pixel(shot, 800, 450)), `the screen's middle is ${pixel(shot, 800, 450)}, not ${desktop}`).toBe(true);

      expect(((await program.invoke('list_reminders')) as unknown[]).length).toBe(2); // the settings page answers
    } finally {
      await program.stop();
    }
  });
}

test('a preview is not brought back after its view host was killed: nothing could end it', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.invoke('preview_glow_style', { style: { edges: ['left'], size_px: 120, color: '#FF0000', opacity: 1, fade_in_ms: 0 }, name: null });
    expect(await waitFor(() => isRed(pixel(screenshot('preview-before-kill'), 2, 450)))).toBe(true);
    process.kill(program.viewHost()!, 'SIGKILL');
    expect(await waitFor(() => program.output.includes('view host ended unexpectedly'))).toBe(true);
    expect(program.output).toContain('0 glow window(s) to show again');
    expect(program.output.split('view host started').length - 1).toBe(1); // not started again for it
    expect(isRed(pixel(screenshot('preview-after-kill'), 2, 450))).toBe(false);
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
  }
});

test('a due reminder shows windows prepared before its due second', async () => {
  test.setTimeout(150_000);
  const setup = await Program.launch({ args: ['--minimized'], commands: false });
  await waitFor(() => setup.output.includes('registered dismiss shortcut'));
  setup.sql(`INSERT INTO glow_styles (edges, color, opacity, fade_in_ms, fade_out_ms)
               VALUES ('["left"]', '#FF0000', 1, 0, 100);
             INSERT INTO reminders (name, cron_expr, glow_style_id, timeout_seconds, created_at, updated_at)
               VALUES ('Tea', '* * * * *', last_insert_rowid(), 20, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');`);
  await setup.stop({ keepHome: true });
  // Far enough from the next minute that the host has time to start and prepare.
  while (new Date().getSeconds() > 40) await sleep(500);

  const program = await Program.launch({ args: ['--minimized'], home: setup.home, commands: false });
  try {
    await sleep(2000);
    expect(program.viewHost()).toBeUndefined(); // nothing is due within the next ten seconds yet
    expect(await waitFor(() => program.viewHost() !== undefined, 60_000)).toBe(true);
    const overlay = await program.page('tirvel://app/overlay/');
    expect(overlay.url()).toContain('prepared=1');
    expect(await waitFor(() => program.sql('SELECT COUNT(*) FROM firings') === '1', 20_000)).toBe(true);
    expect(await waitFor(() => isRed(pixel(screenshot('prepared-glow'), 2, 450)))).toBe(true);
    const due = Date.parse(program.sql('SELECT fired_at FROM firings'));
    const loadedAt = await overlay.evaluate(() => performance.timeOrigin + performance.getEntriesByType('navigation')[0].duration);
    expect(loadedAt).toBeLessThan(due);
    expect(await overlay.evaluate(() => document.querySelector('.root')!.classList.contains('mounted'))).toBe(true);
    expect(program.output).toMatch(/overlay: spawned \[overlay-1-/);
  } finally {
    await program.stop();
  }
});

test('a view host needed again before its linger would end is kept: a reminder due every minute starts it once', async () => {
  test.setTimeout(200_000);
  const setup = await Program.launch({ args: ['--minimized'], commands: false });
  await waitFor(() => setup.output.includes('registered dismiss shortcut'));
  setup.sql(`INSERT INTO reminders (name, cron_expr, glow_style_id, timeout_seconds, created_at, updated_at)
               VALUES ('Blink', '* * * * *', 1, 2, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');`);
  await setup.stop({ keepHome: true });

  // The glow ends two seconds after its due second; the host's 40 s linger then ends eight seconds before the next
  // minute's windows are prepared.
  const program = await Program.launch({ args: ['--minimized'], home: setup.home, commands: false });
  const firings = () => Number(program.sql("SELECT COUNT(*) FROM firings WHERE dismissal_method = 'timeout'"));
  try {
    expect(await waitFor(() => firings() === 1, 80_000)).toBe(true);
    const host = program.viewHost();
    expect(host).toBeDefined();
    expect(await waitFor(() => firings() === 2, 80_000)).toBe(true);
    expect(program.viewHost()).toBe(host);
    expect(program.output.split('view host started').length - 1).toBe(1);
    expect(program.output).not.toContain('view host ended');
  } finally {
    await program.stop();
  }
});

test('a prepared window shown before its page listens still fades in', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    // Overlay pages opened from now on get their channel only once their window has been moved into sight: the
    // show has happened by then, before the page could listen for anything.
    const context = (await program.connect()).contexts()[0];
    // The prepared window takes one of the blank ones, loaded before the script is in place: its page has its glow.
    const waiting = () => context.pages().filter((p) => new URL(p.url()).search === '?blank=1').length;
    expect(await waitFor(() => waiting() === 3, 30_000)).toBe(true);
    await context.addInitScript(() => {
      if (!location.pathname.startsWith('/overlay/')) return;
      let original: any;
      Object.defineProperty(window, 'QWebChannel', {
        configurable: true,
        get: () => original,
        set: (ctor: any) => {
          original = function (transport: unknown, ready: (channel: unknown) => void) {
            return new ctor(transport, (channel: unknown) => {
              const once = () => (window.screenX < screen.width ? ready(channel) : setTimeout(once, 50));
              once();
            });
          };
        },
      });
    });
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1, fade_in_ms: 250 });
    await program.invoke('e2e_prepare', { reminder });
    const overlay = await program.page('tirvel://app/overlay/');
    expect(overlay.url()).toContain('prepared=1');
    await overlay.reload(); // gets the script now, and its glow from its bridge only once shown
    await overlay.waitForLoadState('load');
    expect(await overlay.evaluate(() => document.querySelector('.root')!.hasAttribute('data-listening'))).toBe(false);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder }); // takes the prepared window and shows it
    expect(await waitFor(() => isRed(pixel(screenshot('prepared-shown-before-listening'), 2, 450)))).toBe(true);
    expect(await overlay.evaluate(() => document.querySelector('.root')!.hasAttribute('data-listening'))).toBe(true);
  } finally {
    await program.stop();
  }
});

test('settings asked for while the view host is ending come up in the next host', async () => {
  test.setTimeout(90_000);
  // A copy of the program whose view host outlives its input until the test lets it go, and says when its input
  // closed (the resident asked it to end).
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-slow-host-'));
  copyFileSync(binary, join(dir, 'tirvel'));
  const hold = join(dir, 'hold');
  const stopping = join(dir, 'stopping');
  writeFileSync(
    join(dir, 'tirvel-views'),
    `#!/bin/sh\n{ cat; touch "${stopping}"; while [ -e "${hold}" ]; do sleep 0.1; done; } | "${join(dirname(binary), 'tirvel-views')}" "$@"\n`,
    { mode: 0o755 },
  );
  writeFileSync(hold, '');
  const program = await Program.launch({
    binary: join(dir, 'tirvel'),
    commands: false,
    // The host may take as long as the test holds it to end: it is not killed for it.
    env: { TIRVEL_E2E_SETTINGS_RELEASE_MS: '500', TIRVEL_E2E_VIEW_LINGER_MS: '500', TIRVEL_E2E_VIEW_END_MS: '600000' },
  });
  try {
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
    xdotool('key', 'alt+F4');
    // Released, lingered, asked to end: the host is on its way out but still runs.
    expect(await waitFor(() => existsSync(stopping), 30_000)).toBe(true);
    expect(program.output).not.toContain('view host ended');

    const second = await Program.launch({ binary: join(dir, 'tirvel'), home: program.home, commands: false });
    expect(await second.exit).toBe(0); // handed over: "show the settings"
    rmSync(stopping);
    rmSync(hold); // the old host ends now
    expect(await waitFor(() => program.output.includes('view host needed again while it stopped'), 30_000)).toBe(true);
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    screenshot('settings-after-slow-host');
  } finally {
    rmSync(hold, { force: true });
    await program.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a view host that does not end when let go is killed, and the next glow shows in a new one', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch({
    commands: false,
    env: { TIRVEL_E2E_SETTINGS_RELEASE_MS: '500', TIRVEL_E2E_VIEW_LINGER_MS: '1000', TIRVEL_E2E_VIEW_END_MS: '1000' },
  });
  const isGreen = ([r, g, b]: [number, number, number]) => g > 150 && r < 90 && b < 90;
  try {
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    const settings = visibleWindows('Tirvel')[0];
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isRed(pixel(screenshot('unending-host-glow'), 2, 450)))).toBe(true);
    // The settings window is closed and let go; the glow keeps the host until it is dismissed.
    xdotool('windowactivate', '--sync', settings);
    xdotool('key', 'alt+F4');
    expect(await waitFor(() => program.output.includes('settings window released'), 30_000)).toBe(true);
    const host = program.viewHost()!;
    process.kill(host, 'SIGSTOP'); // from now on it cannot end
    expect((await cli(program.home, ['--dismiss'])).code).toBe(0);
    expect(
      await waitFor(() => program.output.includes('view host did not end within 1 s of being let go (after 1 s without a window); killing it'), 30_000),
    ).toBe(true);
    expect(await waitFor(() => program.viewHost() === undefined)).toBe(true);
    expect(await waitFor(() => !isRed(pixel(screenshot('unending-host-killed'), 2, 450)))).toBe(true);

    // A second launch asks for the settings window: a new host shows it, and a glow asked for through it is seen.
    const second = await Program.launch({ home: program.home, commands: false });
    expect(await second.exit).toBe(0);
    expect(await waitFor(() => program.viewHost() !== undefined && program.viewHost() !== host, 30_000)).toBe(true);
    await program.connect(true);
    const [next, nextReminder] = recordFiring(program, { edges: ['left'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing: next, reminder: nextReminder });
    expect(await waitFor(() => isGreen(pixel(screenshot('unending-host-next-glow'), 2, 450)), 20_000)).toBe(true);
    expect(program.output).toContain('view host ended after 1 s without a window');
  } finally {
    await program.stop();
  }
});

test('a view host that never says it is ready is killed and replaced, backing off, until one is', async () => {
  test.setTimeout(120_000);
  // A copy of the program whose view host, while the file "mute" is beside it, reads its input and says nothing.
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-mute-host-'));
  const self = join(dir, 'tirvel');
  const mute = join(dir, 'mute');
  copyFileSync(binary, self);
  writeFileSync(join(dir, 'tirvel-views'), `#!/bin/sh\n[ -e "${mute}" ] && exec cat >/dev/null\nexec "${join(dirname(binary), 'tirvel-views')}" "$@"\n`, {
    mode: 0o755,
  });
  writeFileSync(mute, '');
  // Its deadline is longer than the ten seconds within which an end counts towards backing off: one never ready
  // counts however long it was given.
  const program = await Program.launch({ binary: self, commands: false, env: { TIRVEL_E2E_VIEW_READY_MS: '11000' } });
  const log = () => program.output;
  try {
    expect(await waitFor(() => log().includes('view host did not say it was ready within 11 s of its start; killing it'), 40_000)).toBe(true);
    expect(await waitFor(() => log().includes('view host ended unexpectedly (killed)'))).toBe(true);
    // The settings window asked for is shown again by the next host, which is started after the first back-off.
    expect(await waitFor(() => log().includes('view host: starting a new one in 2000 ms'))).toBe(true);
    rmSync(mute);
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 60_000)).toBe(true);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isRed(pixel(screenshot('mute-host-replaced'), 2, 450)))).toBe(true);
  } finally {
    rmSync(mute, { force: true });
    await program.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a view host of another version (the program was updated on disk while it ran) makes the program start anew, once', async () => {
  test.setTimeout(90_000);
  // A copy of the program whose view host says it is another version.
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-other-host-'));
  const self = join(dir, 'tirvel');
  copyFileSync(binary, self);
  writeFileSync(
    join(dir, 'tirvel-views'),
    `#!/bin/sh\n"${join(dirname(binary), 'tirvel-views')}" "$@" | sed -u 's/"type":"ready","version":"[^"]*"/"type":"ready","version":"0.0.1"/'\n`,
    { mode: 0o755 },
  );
  const program = await Program.launch({ binary: self, args: ['--minimized'] });
  const runningCopies = () => processesOf(self);
  try {
    expect(await program.exit).toBe(0); // handed over to its new self
    expect(program.output).toContain('the view host is version 0.0.1 and this program');
    // The new copy meets the same host version and runs on instead of starting anew again.
    expect(await waitFor(() => program.output.includes('also after a restart for it; running on'), 30_000)).toBe(true);
    expect(runningCopies()).toHaveLength(1);
  } finally {
    for (const pid of runningCopies()) process.kill(pid, 'SIGTERM');
    await waitFor(() => runningCopies().length === 0, 10_000);
    await program.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('without a view host to start, the program logs why each time a view is asked for and keeps running', async () => {
  const alone = mkdtempSync(join(tmpdir(), 'tirvel-alone-'));
  copyFileSync(binary, join(alone, 'tirvel'));
  const program = await Program.launch({ binary: join(alone, 'tirvel'), args: ['--minimized'] });
  try {
    expect(await waitFor(() => program.output.includes('view host ended unexpectedly (it could not start'))).toBe(true);
    // A second launch asks for the settings window: tried again, refused again, and the first program runs on.
    const second = await Program.launch({ binary: join(alone, 'tirvel'), home: program.home, commands: false });
    expect(await second.exit).toBe(0);
    expect(await waitFor(() => program.output.split('it could not start').length > 2)).toBe(true);
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
    rmSync(alone, { recursive: true, force: true });
  }
});

test('a glow that no view host could show is not counted as shown: no timeout runs until a host has it on screen', async () => {
  test.setTimeout(120_000);
  // A copy of the program whose view host refuses to start while the file "broken" is beside it.
  const dir = mkdtempSync(join(tmpdir(), 'tirvel-broken-host-'));
  const self = join(dir, 'tirvel');
  const broken = join(dir, 'broken');
  copyFileSync(binary, self);
  writeFileSync(join(dir, 'tirvel-views'), `#!/bin/sh\n[ -e "${broken}" ] && exit 1\nexec "${join(dirname(binary), 'tirvel-views')}" "$@"\n`, { mode: 0o755 });
  const program = await Program.launch({ binary: self });
  const log = () => program.output;
  try {
    await program.settings();
    // The glow waits behind the full-screen settings window, which goes with its host.
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    const id = visibleWindows('Tirvel')[0];
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'add,fullscreen']);
    xdotool('windowactivate', '--sync', id);
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FF0000', opacity: 1 });
    program.sql(`UPDATE reminders SET timeout_seconds = 3 WHERE id = ${reminder}`);
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => log().includes(`overlay: holding firing ${firing} of reminder ${reminder} (full-screen window)`))).toBe(true);

    writeFileSync(broken, '');
    process.kill(program.viewHost()!, 'SIGKILL');
    expect(await waitFor(() => log().includes(`overlay: showing held firing ${firing}`), 30_000)).toBe(true);
    expect(await waitFor(() => log().includes(`for reminder ${reminder}`))).toBe(true); // its windows asked for
    // Hosts keep failing: wait until one has failed after a back-off of four seconds or more that began after the
    // glow was asked for, longer than its timeout.
    const waitedLonger = () => {
      const after = log().slice(log().indexOf(`overlay: showing held firing ${firing}`));
      const backoff = after.match(/starting a new one in (?:[4-9]\d{3}|\d{5,}) ms/);
      return backoff !== null && after.slice(backoff.index!).includes('view host ended unexpectedly (exit code 1)');
    };
    expect(await waitFor(waitedLonger, 60_000)).toBe(true);
    expect(program.sql(`SELECT shown_at IS NULL AND dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    const repaired = new Date().toISOString();
    rmSync(broken);
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'timeout', 60_000)).toBe(true);
    // Shown once a host had it on screen, and timed out three seconds after that.
    expect(program.sql(`SELECT julianday(shown_at) >= julianday('${repaired}') FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(program.sql(`SELECT (julianday(dismissed_at) - julianday(shown_at)) * 86400 >= 2.9 FROM firings WHERE id = ${firing}`)).toBe('1');
    expect(log()).toContain(`overlay: firing ${firing} is on screen`);
  } finally {
    await program.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a program that is killed takes its view host with it', async () => {
  const program = await Program.launch({ commands: false });
  try {
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    const host = program.viewHost()!;
    expect(host).toBeDefined();
    program.process.kill('SIGKILL');
    await program.exit;
    // Its channel closed: the host ends by itself, and its window with it.
    const alive = () => {
      try {
        const stat = readFileSync(`/proc/${host}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z'; // an ended process not yet reaped is a zombie
      } catch {
        return false;
      }
    };
    expect(await waitFor(() => !alive(), 10_000)).toBe(true);
    expect(await waitFor(() => visibleWindows('Tirvel').length === 0)).toBe(true);
  } finally {
    await program.stop();
  }
});
