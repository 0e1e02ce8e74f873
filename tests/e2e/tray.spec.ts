import { expect, test } from './support/test';
import { recordFiring } from './support/fixtures';
import { Program, cli, freshHome, pixel, screenshot, startXServer, visibleWindows, waitFor, xdotool, xdotoolOn } from './support/program';

/** The centre of the program's tray icon: its small window in the tray host at the top of the screen. */
async function trayIcon(): Promise<[string, string]> {
  let centre: [string, string] | undefined;
  await waitFor(() => {
    let ids: string[] = [];
    try {
      ids = xdotool('search', '--class', '^tirvel$').split('\n').filter(Boolean);
    } catch {
      return false;
    }
    for (const id of ids) {
      const g = xdotool('getwindowgeometry', id);
      const [, x, y] = g.match(/Position: (\d+),(\d+)/) ?? [];
      const [, w, h] = g.match(/Geometry: (\d+)x(\d+)/) ?? [];
      if (x && Number(w) < 64 && Number(y) < 40) centre = [String(Number(x) + Number(w) / 2), String(Number(y) + Number(h) / 2)];
    }
    return centre !== undefined;
  });
  if (!centre) throw new Error('the tray icon did not appear');
  return centre;
}

/**
 * The program's menus on screen: its visible windows taller than the tray icon and narrower than the settings window
 * (at least 640 wide), which would otherwise count as a menu and let keys go before the menu opened.
 */
function menusOnScreen(): number {
  try {
    return xdotool('search', '--onlyvisible', '--class', '^tirvel$')
      .split('\n')
      .filter(Boolean)
      .filter((id) => {
        const [, w, h] = xdotool('getwindowgeometry', id).match(/Geometry: (\d+)x(\d+)/) ?? [];
        return Number(h) > 64 && Number(w) < 640;
      }).length;
  } catch {
    return 0; // a window went away while it was looked at
  }
}

/** Presses `keys` once the program shows `menus` menus (the tray menu, and its submenus opened so far). */
async function whenMenus(menus: number, ...keys: string[]): Promise<void> {
  if (!(await waitFor(() => menusOnScreen() >= menus))) throw new Error(`${menus} menu(s) did not open`);
  if (keys.length > 0) xdotool('key', ...keys);
}

test('the tray icon opens the settings window, its menu snoozes, and Quit ends with 0', async () => {
  const home = freshHome();
  const program = await Program.launch({ args: ['--minimized'], home });
  try {
    await program.settings();
    const [x, y] = await trayIcon();
    screenshot('tray-icon');

    xdotool('mousemove', x, y, 'click', '1');
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);

    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Right');
    screenshot('tray-menu');
    const before = Date.now();
    await whenMenus(2, 'Return'); // Pause reminders › Snooze 15 minutes
    expect(await waitFor(() => program.sql("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'") === '1')).toBe(true);
    const until = Date.parse(JSON.parse(program.sql("SELECT value FROM settings WHERE key = 'pause_until'")));
    expect(until - before).toBeGreaterThan(14 * 60_000);
    expect(until - before).toBeLessThan(16 * 60_000);

    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Down', 'Down', 'Down', 'Down', 'Down', 'Right');
    screenshot('tray-remind-menu');
    const asked = Date.now();
    await whenMenus(2, 'Return'); // Remind me in… › 5 minutes
    expect(await waitFor(() => program.sql('SELECT COUNT(*) FROM reminders') === '1')).toBe(true);
    expect(program.sql('SELECT name || " " || enabled FROM reminders')).toBe('Reminder 1');
    const due = Date.parse(program.sql('SELECT once_at FROM reminders'));
    expect(due - asked).toBeGreaterThan(4 * 60_000);
    expect(due - asked).toBeLessThan(6 * 60_000);

    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Return'); // Resume reminders
    expect(await waitFor(() => program.output.includes('scheduler: resumed'))).toBe(true);
    // Brought forward as the editor's "in N minutes" would do it, the tray's reminder glows once and is then done.
    type Row = { id: number; name: string; glow_style: Record<string, unknown> & { edges: string; pulse: number } };
    const [row] = (await program.invoke('list_reminders')) as Row[];
    const { id: _styleId, ...style } = row.glow_style;
    const soon = new Date(Date.now() + 4_000).toISOString().replace(/\.\d+Z$/, 'Z');
    await program.invoke('update_reminder', {
      update: {
        id: row.id, enabled: true, name: row.name, cron_expr: '', once_at: soon, timeout_seconds: null, time_zone: null,
        glow_style: { ...style, edges: JSON.parse(style.edges), pulse: style.pulse === 1 },
      },
    });
    expect(await waitFor(() => program.sql('SELECT COUNT(*) FROM firings WHERE shown_at IS NOT NULL') === '1', 30_000)).toBe(true);
    expect(program.sql('SELECT COUNT(*) || " " || (MIN(fired_at) >= once_at) FROM firings, reminders')).toBe('1 1');
    expect(program.sql('SELECT enabled FROM reminders')).toBe('0');

    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Right');
    screenshot('tray-quiet-menu');
    const quieted = Date.now();
    await whenMenus(2, 'Return'); // Quiet › For 1 hour
    expect(await waitFor(() => program.sql("SELECT COUNT(*) FROM settings WHERE key = 'quiet_until'") === '1')).toBe(true);
    const quietUntil = Date.parse(JSON.parse(program.sql("SELECT value FROM settings WHERE key = 'quiet_until'")));
    expect(quietUntil - quieted).toBeGreaterThan(59 * 60_000);
    expect(quietUntil - quieted).toBeLessThan(61 * 60_000);

    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Up', 'Return'); // Quit
    expect(await program.exit).toBe(0);
  } finally {
    await program.stop();
  }
});

test('a snooze survives a restart', async () => {
  const home = freshHome();
  const first = await Program.launch({ args: ['--minimized'], home });
  await first.settings();
  const until = new Date(Date.now() + 20 * 60_000).toISOString().replace(/\.\d+Z$/, '+00:00');
  first.sql(`INSERT INTO settings (key, value) VALUES ('pause_until', '"${until}"')`);
  await first.stop({ keepHome: true });
  const second = await Program.launch({ args: ['--minimized'], home });
  try {
    await second.settings();
    expect(await waitFor(() => second.output.includes('scheduler: starting paused (Until('))).toBe(true);
    expect(second.sql("SELECT value FROM settings WHERE key = 'pause_until'")).toBe(`"${until}"`);
  } finally {
    await second.stop();
  }
});

test('the tray snoozes the glow on screen: it goes, does not count, and comes back at its time, also after a restart', async () => {
  test.setTimeout(90_000);
  const home = freshHome();
  const first = await Program.launch({ args: ['--minimized'], home });
  const isGreen = ([r, g, b]: [number, number, number]) => g > 150 && r < 90 && b < 90;
  try {
    await first.settings();
    const [firing, reminder] = recordFiring(first, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await first.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isGreen(pixel(screenshot('snooze-before'), 800, 897)))).toBe(true);

    const [x, y] = await trayIcon();
    xdotool('mousemove', x, y, 'click', '3');
    await whenMenus(1, 'Down', 'Down', 'Down', 'Down', 'Right');
    await whenMenus(2);
    screenshot('tray-snooze-menu');
    const before = Date.now();
    xdotool('key', 'Down', 'Return'); // Snooze this reminder › 10 minutes
    expect(await waitFor(() => first.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`) === 'snooze')).toBe(true);
    expect(await waitFor(() => !isGreen(pixel(screenshot('snooze-after'), 800, 897)))).toBe(true);
    const due = Date.parse(first.sql(`SELECT due_at FROM snoozes WHERE reminder_id = ${reminder}`));
    expect(due - before).toBeGreaterThan(9 * 60_000);
    expect(due - before).toBeLessThan(11 * 60_000);
    expect(first.sql("SELECT COUNT(*) FROM stats_daily")).toBe('0');
  } finally {
    await first.stop({ keepHome: true });
  }

  // Kept across a restart; brought forward here so as not to wait ten minutes.
  const soon = new Date(Date.now() + 4000).toISOString().replace(/\.\d+Z$/, '+00:00');
  const second = await Program.launch({ args: ['--minimized'], home });
  try {
    second.sql(`UPDATE snoozes SET due_at = '${soon}'`);
    await second.stop({ keepHome: true });
  } catch (e) {
    await second.stop();
    throw e;
  }
  const third = await Program.launch({ args: ['--minimized'], home });
  try {
    expect(await waitFor(() => third.sql('SELECT COUNT(*) FROM firings') === '2', 20_000)).toBe(true);
    expect(await waitFor(() => isGreen(pixel(screenshot('snooze-returned'), 800, 897)))).toBe(true);
    expect(third.sql('SELECT COUNT(*) FROM snoozes')).toBe('0');
  } finally {
    await third.stop();
  }
});

test('on GNOME without a tray the page says how to get one, and --minimized starts without a window that the next launch shows', async () => {
  test.setTimeout(90_000);
  const server = await startXServer(); // no tray host on it
  const program = await Program.launch({ args: ['--minimized'], display: server, env: { XDG_CURRENT_DESKTOP: 'ubuntu:GNOME' } });
  const shown = () => {
    try {
      return xdotoolOn(server, 'search', '--onlyvisible', '--name', '^Tirvel$').trim() !== '';
    } catch {
      return false; // none yet
    }
  };
  try {
    const page = await program.settings();
    expect(await waitFor(() => program.output.includes('tray install failed: no system tray is available'))).toBe(true);
    expect(shown()).toBe(false);
    // The next launch shows the running copy's window.
    expect((await cli(program.home, [])).code).toBe(0);
    expect(await waitFor(shown)).toBe(true);
    await expect(page.locator('[data-tray-note]')).toHaveText(
      'This desktop shows no tray icon for Tirvel: what its menu does is here. GNOME shows one with its AppIndicator extension (gnome-shell-extension-appindicator).',
    );
    screenshot('no-tray-gnome', server);
    await page.locator('[data-now]').getByRole('button', { name: 'Quit' }).click().catch(() => {});
    expect(await program.exit).toBe(0);
  } finally {
    await program.stop();
    server.stop();
  }
});
