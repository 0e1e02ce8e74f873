import { expect, test } from './support/test';
import type { Page } from '@playwright/test';
import { recordFiring } from './support/fixtures';
import { join } from 'node:path';
import { PixelWatch, Program, pixel, screenshot, shotsDir, visibleWindows, waitFor, xdotool } from './support/program';

/** The settings window, shown and focused, at the given size. */
async function settingsWindow(program: Program, width = 880, height = 620): Promise<Page> {
  const page = await program.settings();
  expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
  const id = visibleWindows('Tirvel')[0];
  xdotool('windowsize', '--sync', id, String(width), String(height));
  xdotool('windowmove', '--sync', id, '40', '40');
  xdotool('windowactivate', '--sync', id);
  return page;
}

const overlays = (program: Program) => program.overlays();

test('reminders are created, edited, switched, previewed and deleted from the page', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    await expect(page.getByText('No reminders yet. Click + New to create one.')).toBeVisible();

    await page.getByRole('button', { name: '+ New' }).click();
    await expect(page.getByRole('heading', { name: 'New reminder' })).toBeVisible();
    const save = page.getByRole('button', { name: 'Save' });
    await expect(save).toBeDisabled();
    await page.getByPlaceholder('Drink water').fill('   ');
    await expect(save).toBeDisabled();
    // Names are text, never markup; surrounding blanks are kept.
    await page.getByPlaceholder('Drink water').fill(' <b>Stretch</b> ');
    await expect(page.getByText('Cron: */15 * * * *')).toBeVisible();
    await page.getByLabel('Daily at').check();
    await expect(page.getByText('Cron: 0 10 * * *')).toBeVisible();
    await page.getByLabel('Hour', { exact: true }).fill('7');
    await page.getByLabel('Minute', { exact: true }).fill('30');
    await expect(page.getByText('Cron: 30 7 * * *')).toBeVisible();
    screenshot('settings-editor-new');
    await save.click();
    await expect(page.getByRole('heading', { name: 'Reminders' })).toBeVisible();
    expect(program.sql('SELECT quote(name), cron_expr, enabled FROM reminders')).toBe("' <b>Stretch</b> '|30 7 * * *|1");
    await expect(page.locator('li .name')).toHaveText('<b>Stretch</b>');
    screenshot('settings-list-light');

    // Edit: an invalid advanced expression shows the host's message and keeps the working copy.
    // Each row's controls are named after their reminder for assistive tools.
    await expect(page.getByRole('button', { name: 'Edit <b>Stretch</b>', exact: true })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Preview <b>Stretch</b>', exact: true })).toBeVisible();
    await expect(page.getByRole('checkbox', { name: /^On\W+<b>Stretch<\/b>$/ })).toBeChecked();
    await page.getByRole('button', { name: /^Edit (?!manually)/ }).click();
    await expect(page.getByLabel('Daily at')).toBeChecked();
    await page.getByLabel('Advanced cron').check();
    await page.getByLabel('Cron expression').fill('61 * * * *');
    await page.getByRole('button', { name: 'Save' }).click();
    // Said twice: under the schedule as it was typed, and as the reason the save failed.
    await expect(page.getByRole('alert')).toHaveText([/^invalid cron: /, /^invalid cron: /]);
    await expect(page.getByLabel('Cron expression')).toHaveValue('61 * * * *');
    await page.getByLabel('Cron expression').fill('*/5 * * * *');
    await expect(page.getByLabel('Also send a desktop notification')).not.toBeChecked();
    await page.getByLabel('Also play a sound').check();
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.locator('li .cron')).toHaveText('*/5 * * * *');
    expect(program.sql('SELECT play_sound, send_notification FROM reminders')).toBe('1|0');
    await expect(page.locator('li .extras')).toHaveText('With sound');
    screenshot('settings-list-extras');

    // Switching off and on.
    await page.getByRole('checkbox', { name: /^On/ }).uncheck();
    await expect(page.locator('li .on')).toHaveText(/^\s*Off/);
    expect(program.sql('SELECT enabled FROM reminders')).toBe('0');
    await page.getByRole('checkbox', { name: /^Off/ }).check();
    await expect(page.locator('li .on')).toHaveText(/^\s*On/);

    // Preview: every Preview button stays disabled until 3.5 s after the answer.
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Water');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.locator('li')).toHaveCount(2);
    await page.getByRole('button', { name: 'Preview' }).first().click();
    await expect(page.getByRole('button', { name: 'Showing…' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Preview' })).toBeDisabled();
    expect(await waitFor(async () => (await overlays(program)).length > 0)).toBe(true);
    await page.waitForTimeout(2500);
    await expect(page.getByRole('button', { name: 'Showing…' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Preview' })).toHaveCount(2, { timeout: 10_000 });
    await expect(page.getByRole('button', { name: 'Preview' }).first()).toBeEnabled();

    // Delete, after the confirmation in the web view's own dialog.
    await page.getByRole('button', { name: /^Edit (?!manually)/ }).nth(1).click();
    const asked: string[] = [];
    page.once('dialog', (d) => asked.push(d.message())); // answered below, as a person would
    void page.getByRole('button', { name: 'Delete' }).click().catch(() => {});
    let dialog: string[] = [];
    expect(await waitFor(() => (dialog = visibleWindows('.*Confirm.*')).length === 1, 5000)).toBe(true);
    screenshot('settings-delete-confirmation');
    xdotool('windowactivate', '--sync', dialog[0]);
    xdotool('key', 'Return');
    await expect(page.locator('li')).toHaveCount(1);
    await expect(page.locator('li .name')).toHaveText('<b>Stretch</b>');
    expect(asked).toEqual(['Delete "Water"?']);
    expect(program.sql('SELECT COUNT(*) FROM reminders')).toBe('1');
  } finally {
    await program.stop();
  }
});

test('the theme switch survives a restart', async () => {
  const first = await Program.launch();
  const home = first.home;
  try {
    const page = await settingsWindow(first);
    const toggle = page.getByRole('button', { name: 'Toggle dark mode' });
    await expect(toggle).toHaveAttribute('title', 'Switch to dark mode');
    await toggle.click();
    await expect(page.locator('html')).toHaveClass(/dark/);
    await expect(toggle).toHaveAttribute('title', 'Switch to light mode');
    expect(await waitFor(() => first.sql("SELECT value FROM settings WHERE key = 'theme'") === '"dark"')).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('dark');
    screenshot('settings-list-dark');
  } finally {
    await first.stop({ keepHome: true });
  }
  const second = await Program.launch({ home });
  try {
    const page = await settingsWindow(second);
    await expect(page.locator('html')).toHaveClass(/dark/);
    // The setting wins over the local copy.
    second.sql("UPDATE settings SET value = '\"light\"' WHERE key = 'theme'");
    await page.reload();
    await expect(page.getByRole('button', { name: 'Toggle dark mode' })).toHaveAttribute('title', 'Switch to dark mode');
    await expect(page.locator('html')).not.toHaveClass(/dark/);
  } finally {
    await second.stop();
  }
});

test('the settings window opened from cold is drawn in the stored theme from its first frame', async () => {
  // Let go quickly when closed, so that each opening starts a view host and builds the window anew.
  const env = { TIRVEL_E2E_SETTINGS_RELEASE_MS: '500', TIRVEL_E2E_VIEW_LINGER_MS: '500' };
  const program = await Program.launch({ args: ['--minimized'], commands: false, env });
  // A point inside the centred window, left of its cards: the page's own background.
  const watch = new PixelWatch([[385, 450]]);
  try {
    await waitFor(() => program.output.includes('registered dismiss shortcut'));
    const cases: [theme: string, background: [number, number, number]][] = [
      ['dark', [0x14, 0x16, 0x1a]],
      ['light', [0xf5, 0xf6, 0xf8]],
    ];
    for (const [theme, background] of cases) {
      program.sql(`INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', '"${theme}"')`);
      expect(await waitFor(() => program.descendants().length === 0, 30_000)).toBe(true);
      expect(await waitFor(() => watch.colourAt(0, Date.now()) !== undefined)).toBe(true);
      const launched = Date.now();
      await (await Program.launch({ home: program.home, commands: false })).exit;
      const isBackground = ([r, g, b]: number[]) => r === background[0] && g === background[1] && b === background[2];
      expect(await waitFor(() => watch.firstSeen(0, launched, isBackground) !== undefined, 30_000)).toBe(true);
      // Until the window shows its background, the point shows the desktop: never a white window first, nor the
      // other theme. (Chromium may draw a frame of its own near-black in the dark theme.)
      const desktop = watch.colourAt(0, launched);
      const shades = watch.coloursBetween(0, launched, watch.firstSeen(0, launched, isBackground)!);
      const stray = shades.filter((c) => !isBackground(c) && String(c) !== String(desktop) && !(theme === 'dark' && Math.max(...c) < 0x30));
      expect(stray, `${theme}: colours seen before its background`).toEqual([]);
      screenshot(`settings-cold-${theme}`);
      xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
      xdotool('key', 'alt+F4');
      expect(await waitFor(() => visibleWindows('Tirvel').length === 0)).toBe(true);
    }
  } finally {
    watch.stop();
    await program.stop();
  }
});

test('the undo toast follows a shortcut dismissal and brings the glow back', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(async () => (await overlays(program)).length === 1)).toBe(true);
    // Every text the toast's action shows, as it changes.
    await page.evaluate(() => {
      const seen: string[] = ((window as unknown as { toastTexts: string[] }).toastTexts = []);
      new MutationObserver(() => {
        const text = document.querySelector('.toast .action')?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    xdotool('key', 'ctrl+shift+d');
    const toast = page.getByRole('button', { name: /Reminder dismissed/ });
    await expect(toast).toContainText('Undo (9s)', { timeout: 5000 });
    expect((await page.evaluate(() => (window as unknown as { toastTexts: string[] }).toastTexts)).slice(0, 2)).toEqual(['Undo (10s)', 'Undo (9s)']);
    screenshot('settings-undo-toast');
    await toast.click();
    await expect(toast).toBeHidden();
    expect(await waitFor(() => program.sql(`SELECT undone_at IS NOT NULL FROM firings WHERE id = ${firing}`) === '1')).toBe(true);
    expect(await waitFor(async () => (await overlays(program)).length === 1)).toBe(true);
  } finally {
    await program.stop();
  }
});

test('the on-screen preview follows the style after it rests, and stops with the last edge', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    await page.getByRole('button', { name: '+ New' }).click();
    const onScreen = page.getByRole('checkbox', { name: /Preview on screen/ });
    await onScreen.check();
    await expect(page.getByText('Preview on screen: On')).toBeVisible();
    expect(await waitFor(async () => (await overlays(program)).some((p) => p.url().includes('size=120&')))).toBe(true);

    await page.getByRole('slider').first().fill('200');
    await expect(page.getByText('200px')).toBeVisible();
    expect(await waitFor(async () => (await overlays(program)).some((p) => p.url().includes('size=200&')))).toBe(true);
    screenshot('settings-preview-on');

    // A slider dragged for a while restarts the preview once, after it rests.
    const spawned = () => program.output.split('preview spawned').length - 1;
    const before = spawned();
    await page.getByRole('slider').first().evaluate(async (slider: HTMLInputElement) => {
      for (let v = 210; v <= 300; v += 10) {
        slider.value = String(v);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((r) => setTimeout(r, 50));
      }
    });
    expect(await waitFor(async () => (await overlays(program)).some((p) => p.url().includes('size=300&')))).toBe(true);
    await page.waitForTimeout(1000);
    expect(spawned() - before).toBe(1);

    await page.getByRole('checkbox', { name: 'top', exact: true }).uncheck();
    await expect(page.getByText('Preview on screen: Off')).toBeVisible();
    await expect(onScreen).toBeDisabled();
    await expect(page.locator('label.switch')).toHaveAttribute('title', 'Select at least one edge first');
    expect(await waitFor(async () => (await overlays(program)).length === 0)).toBe(true);
  } finally {
    await program.stop();
  }
});

test('a recorded shortcut is stored, shown and dismisses a glow', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    const recorder = page.getByRole('group', { name: 'Dismiss shortcut' });
    await recorder.getByRole('button', { name: 'Record' }).click();
    await expect(page.getByText('Press keys…')).toBeVisible();
    xdotool('key', 'k'); // a key alone is ignored
    await expect(page.getByText('Press keys…')).toBeVisible();
    xdotool('key', 'ctrl+shift+k');
    await expect(page.getByText('Ctrl + Shift + K')).toBeVisible();
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'global_shortcut_dismiss'") === '"CommandOrControl+Shift+K"')).toBe(true);

    const [firing, reminder] = recordFiring(program, { edges: ['top'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(async () => (await overlays(program)).length === 1)).toBe(true);
    xdotool('key', 'ctrl+shift+k');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);

    // Escape cancels; an unmappable key is reported.
    await recorder.getByRole('button', { name: 'Record' }).click();
    xdotool('key', 'Escape');
    await expect(page.getByText('Ctrl + Shift + K')).toBeVisible();
    await recorder.getByRole('button', { name: 'Record' }).click();
    xdotool('key', 'ctrl+KP_5');
    await expect(page.getByRole('alert')).toHaveText('Could not capture that key — try another or edit manually.');
  } finally {
    await program.stop();
  }
});

test('a recorded snooze shortcut puts off the glow on screen; it is optional and never the dismiss chord', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    const recorder = page.getByRole('group', { name: 'Snooze shortcut' });
    await expect(recorder).toContainText('None');
    await expect(recorder.getByRole('button', { name: 'Clear' })).toHaveCount(0);

    // The dismiss chord is refused, with the reason; nothing is stored.
    await recorder.getByRole('button', { name: 'Record' }).click();
    xdotool('key', 'ctrl+shift+d');
    await expect(page.getByRole('alert')).toHaveText(
      'Could not use that shortcut: cannot use CommandOrControl+Shift+D: the dismiss shortcut is CommandOrControl+Shift+D',
    );
    await expect(recorder).toContainText('None');
    expect(program.sql("SELECT COUNT(*) FROM settings WHERE key = 'global_shortcut_snooze'")).toBe('0');

    await recorder.getByRole('button', { name: 'Record' }).click();
    xdotool('key', 'ctrl+alt+s');
    await expect(recorder).toContainText('Ctrl + Alt + S');
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'global_shortcut_snooze'") === '"CommandOrControl+Alt+S"')).toBe(true);
    expect(await waitFor(() => program.output.includes('registered snooze shortcut: CommandOrControl+Alt+S'))).toBe(true);
    screenshot('settings-snooze-shortcut');

    // Pressed from another program's window: the glow goes as a snooze and is booked to come back in 10 minutes;
    // the dismiss chord still dismisses.
    const [firing, reminder] = recordFiring(program, { edges: ['top'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(async () => (await overlays(program)).length === 1)).toBe(true);
    xdotool('key', 'ctrl+alt+s');
    expect(await waitFor(() => program.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`) === 'snooze')).toBe(true);
    expect(await waitFor(async () => (await overlays(program)).length === 0)).toBe(true);
    const due = Date.parse(program.sql(`SELECT due_at FROM snoozes WHERE reminder_id = ${reminder}`));
    expect(Math.abs(due - (Date.now() + 10 * 60_000))).toBeLessThan(60_000);
    const [second, other] = recordFiring(program, { edges: ['top'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing: second, reminder: other });
    expect(await waitFor(async () => (await overlays(program)).length === 1)).toBe(true);
    xdotool('key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${second}`) === 'shortcut')).toBe(true);

    // Cleared: stored as none, and the chord no longer does anything.
    await recorder.getByRole('button', { name: 'Clear' }).click();
    await expect(recorder).toContainText('None');
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'global_shortcut_snooze'") === '""')).toBe(true);
    expect(await waitFor(() => program.output.includes('no snooze shortcut'))).toBe(true);
  } finally {
    await program.stop();
  }
});

test('display, stats and updates sections', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    await expect(page.getByRole('combobox', { name: 'Monitor', exact: true })).toBeVisible();
    await page.getByRole('combobox', { name: 'Monitor mode' }).selectOption('duplicate');
    await expect(page.getByRole('combobox', { name: 'Monitor', exact: true })).toBeHidden();
    expect(await waitFor(() => program.sql("SELECT value FROM settings WHERE key = 'monitor_mode'") === '"duplicate"')).toBe(true);

    await expect(page.getByRole('img', { name: 'Last 14 days' }).locator('.bar')).toHaveCount(14);
    await expect(page.getByText('Avg time to dismiss')).toBeVisible();

    await expect(page.getByText("Couldn't check for updates: https://127.0.0.1:9/updates/latest.json: ")).toBeVisible();
    // The version comes from the program itself, so it shows although the check failed.
    await expect(page.getByText(/Tirvel \d+\.\d+\.\d+/)).toBeVisible();
  } finally {
    await program.stop();
  }
});

test('the editor shows the next due times as the schedule is typed, in local time with UTC beside; a reminder may keep local time', async () => {
  test.setTimeout(90_000);
  const program = await Program.launch({ env: { TZ: 'Europe/Berlin' } });
  try {
    const page = await settingsWindow(program);
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Stand up');
    await page.getByLabel('Advanced cron').check();
    const next = page.locator('[data-next-occurrences]');
    const berlin = (iso: string) =>
      new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/Berlin', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date(iso));
    // What the list says, once it answers the text as it stands.
    const listed = async () => {
      await expect(next).toHaveAttribute('aria-busy', 'false');
      return next.locator('li').evaluateAll((items) =>
        items.map((li) => ({ at: li.querySelector('time')!.getAttribute('datetime')!, text: li.textContent!.trim() })),
      );
    };

    await page.getByLabel('Cron expression').fill('0 9 * * *');
    let items = await listed();
    expect(items).toHaveLength(5);
    for (const item of items) {
      expect(item.at).toMatch(/T09:00:00\+00:00$/);
      expect(item.text).toContain(berlin(item.at));
      expect(item.text).toMatch(/09:00 UTC$/);
    }
    expect(new Date(items[0].at).getTime()).toBeGreaterThan(Date.now());

    // A refused expression shows the parser's message while it is typed, before any save.
    await page.getByLabel('Cron expression').fill('61 * * * *');
    await expect(next.getByRole('alert')).toContainText('invalid cron: ');
    await page.getByLabel('Cron expression').fill('0 9 * * *');

    // In local time, 09:00 is 09:00 on the wall clock, whatever UTC says.
    const zone = page.locator('[data-time-zone]');
    await expect(zone.locator('option')).toHaveText(['UTC', 'Local time (Europe/Berlin)']);
    await zone.selectOption({ label: 'Local time (Europe/Berlin)' });
    items = await listed();
    expect(items).toHaveLength(5);
    for (const item of items) {
      expect(berlin(item.at)).toBe('09:00');
      expect(item.at).not.toMatch(/T09:00:00\+00:00$/);
    }
    screenshot('settings-editor-next-occurrences');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('heading', { name: 'Reminders' })).toBeVisible();
    expect(program.sql('SELECT cron_expr, time_zone FROM reminders')).toBe('0 9 * * *|Europe/Berlin');
    await expect(page.locator('li .zone')).toHaveText('Europe/Berlin');
    await expect(page.locator('li .next')).toContainText(', 09:00');
    expect(await page.locator('li .next time').getAttribute('datetime')).toBe(items[0].at);

    // Back to UTC from the editor: stored as before this choice existed.
    await page.getByRole('button', { name: /^Edit (?!manually)/ }).click();
    await expect(zone).toHaveValue('Europe/Berlin');
    await zone.selectOption({ label: 'UTC' });
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('heading', { name: 'Reminders' })).toBeVisible();
    expect(program.sql("SELECT ifnull(time_zone, 'NULL') FROM reminders")).toBe('NULL');
    await expect(page.locator('li .zone')).toHaveCount(0);

    // A zone this computer does not know (stored by another): the row says the reminder does not fire, and why.
    program.sql("UPDATE reminders SET time_zone = 'America/Atlantis'");
    await page.reload();
    await expect(page.getByText('Time zone America/Atlantis is not known on this computer: this reminder does not fire')).toBeVisible();
    await expect(page.locator('li .next')).toHaveCount(0);
  } finally {
    await program.stop();
  }
});

test('screenshots: list and editor in both themes, at the usual size and the smallest', async () => {
  const program = await Program.launch({ env: { TZ: 'Europe/Berlin' } });
  try {
    const page = await settingsWindow(program);
    await program.invoke('create_reminder', {
      new: { name: 'Stretch your legs and look out of the window for a while', cron_expr: '0 */2 * * 1-5', timeout_seconds: 60, time_zone: 'Europe/Berlin', glow_style: {
          edges: ['left', 'right'], size_px: 140, color: '#B69CFF', opacity: 0.7, pulse: true, pulse_period_ms: 2000,
          completion_effect: 'ripple', fade_in_ms: 300, fade_out_ms: 300, name_position: 'corner-tr', name_color: null,
        },
      },
    });
    await page.reload();
    for (const [width, height] of [[880, 620], [640, 480]]) {
      await settingsWindow(program, width, height);
      for (const theme of ['light', 'dark']) {
        await page.evaluate((t) => document.documentElement.classList.toggle('dark', t === 'dark'), theme);
        await page.getByRole('heading', { name: 'Reminders' }).waitFor();
        screenshot(`settings-${width}x${height}-${theme}-list`);
        await page.screenshot({ path: join(shotsDir, `settings-${width}x${height}-${theme}-list-page.png`), fullPage: true });
        await page.getByRole('button', { name: /^Edit (?!manually)/ }).first().click();
        await page.getByRole('combobox', { name: 'Show reminder name' }).selectOption('ribbon');
        await expect(page.locator('[data-next-occurrences] li')).toHaveCount(5);
        await expect(page.locator('[data-next-occurrences]')).toHaveAttribute('aria-busy', 'false');
        screenshot(`settings-${width}x${height}-${theme}-editor`);
        await page.screenshot({ path: join(shotsDir, `settings-${width}x${height}-${theme}-editor-page.png`), fullPage: true });
        await page.getByRole('button', { name: 'Cancel' }).click();
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
        expect(overflow, `${width}x${height} ${theme}: nothing wider than the window`).toBe(false);
      }
    }
  } finally {
    await program.stop();
  }
});

test('the page shows what is stored when the host refuses: a failed list, toggle and list refresh after a create', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch();
  try {
    let page = await settingsWindow(program);
    // The list cannot be read when the page loads: the failure and a way to retry, not "No reminders yet".
    await program.invoke('e2e_fail', { command: 'list_reminders', times: 1 });
    await page.reload();
    page = await program.settings();
    await expect(page.getByRole('alert')).toContainText("Couldn't load the reminders: refused for the test");
    await expect(page.getByText('No reminders yet.', { exact: false })).toHaveCount(0);
    await page.getByRole('button', { name: 'Retry' }).click();
    await expect(page.getByText('No reminders yet. Click + New to create one.')).toBeVisible();

    // Saved, but the list cannot be read afterwards: a second Save changes that reminder instead of adding one.
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Stretch');
    await program.invoke('e2e_fail', { command: 'list_reminders', times: 1 });
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('alert')).toContainText('Saved, but the list could not be read again');
    await expect(page.getByRole('heading', { name: 'Edit reminder' })).toBeVisible();
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('heading', { name: 'Reminders' })).toBeVisible();
    expect(program.sql('SELECT COUNT(*) FROM reminders')).toBe('1');

    // A refused toggle: the box shows the stored state again, and the row says why.
    await program.invoke('e2e_fail', { command: 'toggle_reminder', times: 1 });
    const box = page.getByRole('checkbox', { name: /^On/ });
    await box.click();
    await expect(page.getByRole('alert')).toContainText("Couldn't turn it off: refused for the test");
    await expect(box).toBeChecked();
    expect(program.sql('SELECT enabled FROM reminders')).toBe('1');
    screenshot('settings-refused-toggle');
  } finally {
    await program.stop();
  }
});

test('refused settings and a refused undo leave the stored state on the page and say why; the stats follow a dismissal', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);

    // Launch at login: the box returns to the stored state.
    await program.invoke('e2e_fail', { command: 'set_autostart', times: 1 });
    const launch = page.getByRole('checkbox', { name: 'Launch on startup' });
    await launch.click();
    await expect(page.getByRole('alert')).toContainText("Couldn't turn on launch at login: refused for the test");
    await expect(launch).not.toBeChecked();

    // The monitor mode: the choice returns to the stored one.
    await program.invoke('e2e_fail', { command: 'set_setting', times: 1 });
    const mode = page.getByRole('combobox', { name: 'Monitor mode' });
    await mode.selectOption('duplicate');
    await expect(page.getByRole('alert').filter({ hasText: 'monitor mode' })).toContainText(
      "Couldn't change the monitor mode: refused for the test",
    );
    await expect(mode).toHaveValue('single');
    expect(program.sql("SELECT COUNT(*) FROM settings WHERE key = 'monitor_mode'")).toBe('0');

    // A hand-typed chord that does not parse is not stored; the stored one stays and works, and the page says why.
    await expect(page.getByText('A new shortcut works at once.')).toBeVisible();
    await page.getByRole('group', { name: 'Dismiss shortcut' }).getByRole('button', { name: 'Edit manually' }).click();
    const typed = page.getByRole('textbox', { name: 'Dismiss shortcut' });
    await typed.fill('Ctrl+Banana');
    await typed.blur();
    await expect(page.getByRole('alert').filter({ hasText: 'shortcut' })).toContainText(
      'Could not use that shortcut: invalid shortcut "Ctrl+Banana": unknown key "Banana"',
    );
    await expect(typed).toHaveValue('CommandOrControl+Shift+D');

    // A dismissal updates "Today" without reloading; an undo the host refuses says so.
    const today = page.locator('.tile', { hasText: 'Today' }).locator('b');
    await expect(today).toHaveText('0');
    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    xdotool('key', 'ctrl+shift+d');
    await expect(today).toHaveText('1');
    await program.invoke('e2e_fail', { command: 'undo_last_dismiss', times: 1 });
    await page.getByRole('button', { name: /Reminder dismissed/ }).click();
    await expect(page.getByRole('status').filter({ hasText: 'restore' })).toContainText("Couldn't restore the glow: refused for the test");
    screenshot('settings-refused-undo');

    // A browser that cannot be started: the feedback address is there to copy.
    await program.invoke('e2e_fail', { command: 'open_url', times: 1 });
    await page.getByRole('button', { name: 'Send feedback' }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'browser' })).toContainText("Couldn't open your browser (refused for the test)");
    await expect(page.getByRole('textbox', { name: 'Feedback address' })).toHaveValue(/^https:\/\//);
  } finally {
    await program.stop();
  }
});

test('the settings window and what was typed in the editor come back after the view host crashed', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Half-typed');
    await page.getByLabel('Auto-dismiss after (s)').fill('45');
    // The program holds the draft a moment after each change.
    const kept = async () => ((await program.invoke('take_editor_draft')) as { copy?: { name?: string; timeout_seconds?: number } } | null)?.copy;
    expect(await waitFor(async () => (await kept())?.timeout_seconds === 45)).toBe(true);

    const host = program.viewHost()!;
    process.kill(host, 'SIGKILL');
    expect(await waitFor(() => program.viewHost() !== undefined && program.viewHost() !== host)).toBe(true);
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000)).toBe(true);
    await program.connect(true);
    const again = await program.settings();
    await expect(again.getByRole('heading', { name: 'New reminder' })).toBeVisible();
    await expect(again.getByPlaceholder('Drink water')).toHaveValue('Half-typed');
    await expect(again.getByLabel('Auto-dismiss after (s)')).toHaveValue('45');
    await expect(again.getByRole('status').filter({ hasText: 'closed unexpectedly' })).toBeVisible();
    screenshot('settings-after-host-crash');

    // Saved: the editor closes and the draft is gone.
    await again.getByRole('button', { name: 'Save' }).click();
    await expect(again.getByRole('button', { name: 'Edit Half-typed' })).toBeVisible();
    expect(await waitFor(async () => (await program.invoke('take_editor_draft')) === null)).toBe(true);
    expect(program.sql('SELECT name, timeout_seconds FROM reminders')).toBe('Half-typed|45');
  } finally {
    await program.stop();
  }
});

test('a reminder due once is made in the editor: in some minutes or at a date and time, as the program reads them', async () => {
  const program = await Program.launch();
  try {
    const page = await settingsWindow(program);
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Call back');
    await page.getByRole('radio', { name: 'Once' }).check();
    await page.getByRole('radio', { name: 'In minutes' }).check();
    await page.getByLabel('Minutes from now').fill('90');
    await page.getByLabel('Minutes from now').press('Tab');
    const asked = Date.now();
    await expect(page.getByText(/^Due \w{3} \d+ \w{3}, \d\d:\d\d \(\d\d:\d\d UTC\)$/)).toBeVisible();
    await expect(page.getByLabel('Time zone')).toHaveCount(0);
    screenshot('editor-once');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByText('Once', { exact: true })).toBeVisible();
    expect(program.sql("SELECT cron_expr || '|' || enabled FROM reminders")).toBe('|1');
    const due = Date.parse(program.sql('SELECT once_at FROM reminders'));
    expect(due - asked).toBeGreaterThan(89 * 60_000);
    expect(due - asked).toBeLessThan(91 * 60_000);

    // A date and time in the past is refused with the program's reason; Save waits for a time that is not.
    await page.getByRole('button', { name: '+ New' }).click();
    await page.getByPlaceholder('Drink water').fill('Too late');
    await page.getByRole('radio', { name: 'Once' }).check();
    await page.getByLabel('Date and time').fill('2020-01-05T09:00');
    await expect(page.getByRole('alert')).toHaveText('2020-01-05T09:00 has passed');
    await page.getByLabel('Date and time').fill('2031-01-05T09:00');
    await expect(page.getByText(/^Due Sun 5 Jan, 09:00/)).toBeVisible();
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('button', { name: 'Edit Too late' })).toBeVisible();
    expect(program.sql("SELECT once_at FROM reminders WHERE name = 'Too late'")).toMatch(/^2031-01-05T/);
  } finally {
    await program.stop();
  }
});

/** An instant (RFC 3339) as the program writes it for a person in Berlin on that day: "15:30". */
const berlinTime = (at: string) =>
  new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: 'Europe/Berlin' }).format(new Date(at));

test('the now strip dismisses and snoozes a real glow, says when it comes back, resumes a pause and quits', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch({ env: { TZ: 'Europe/Berlin' } });
  try {
    const page = await settingsWindow(program);
    const strip = page.locator('[data-now]');
    const line = (kind: string) => strip.locator(`[data-now-line="${kind}"] .text`);
    const idle = async () => {
      await expect(strip.locator('[data-now-line] .text')).toHaveText(['Reminders are on.']);
      await expect(strip.getByRole('button')).toHaveText(['Pause 1 hour', 'Quiet 1 hour', 'Quit']);
    };
    await idle();
    await expect(strip.locator('[data-tray-note]')).toHaveCount(0); // the suite's desktop has a tray

    // A glow on screen: the strip says so, and its Dismiss ends it as the tray's item does.
    const isRed = ([r, g, b]: [number, number, number]) => r > 150 && g < 90 && b < 90;
    let [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    await expect(line('glow')).toHaveText('“Stretch” is glowing.');
    await expect(strip.getByRole('button')).toHaveText(['Dismiss', 'Snooze 10 minutes', 'Quit']);
    expect(await waitFor(() => isRed(pixel(screenshot('now-strip-glow-light'), 800, 897)))).toBe(true);
    await strip.getByRole('button', { name: 'Dismiss' }).click();
    expect(await waitFor(() => program.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`) === 'tray')).toBe(true);
    await idle();
    expect(await waitFor(() => !isRed(pixel(screenshot('now-strip-dismissed'), 800, 897)))).toBe(true);

    // Snoozed: it goes, and the strip says when it comes back, in the program's words.
    [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    await strip.getByRole('button', { name: 'Snooze 10 minutes' }).click();
    expect(await waitFor(() => program.sql(`SELECT ifnull(dismissal_method, '') FROM firings WHERE id = ${firing}`) === 'snooze')).toBe(true);
    const due = program.sql(`SELECT due_at FROM snoozes WHERE reminder_id = ${reminder}`);
    await expect(line('snoozed')).toHaveText(`“Stretch” is snoozed until ${berlinTime(due)}.`);
    await expect(line('glow')).toHaveCount(0);
    // Brought forward so as not to wait ten minutes; the scheduler reads the snoozes again when reminders change.
    const soon = new Date(Date.now() + 61_000).toISOString().replace(/\.\d+Z$/, '+00:00');
    program.sql(`UPDATE snoozes SET due_at = '${soon}'`);
    // The fixture's reminders are due every hour: read again below, they would glow too at the next full hour.
    program.sql("UPDATE reminders SET cron_expr = '0 3 1 1 *'");
    await program.invoke('create_reminder', {
      new: { name: 'Later', cron_expr: '0 3 1 1 *', timeout_seconds: null, glow_style: { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.5 } },
    });
    await expect(line('snoozed')).toHaveText(`“Stretch” is snoozed until ${berlinTime(soon)}.`);
    await expect(line('glow')).toHaveText(/^“Stretch” is glowing\./, { timeout: 90_000 });
    await expect(line('snoozed')).toHaveCount(0);
    expect(await waitFor(() => isRed(pixel(screenshot('now-strip-snooze-returned'), 800, 897)))).toBe(true);

    // Paused for an hour from the strip (its idle line; here below the glow's), then resumed.
    await strip.getByRole('button', { name: 'Dismiss' }).click();
    await expect(line('glow')).toHaveCount(0);
    await strip.getByRole('button', { name: 'Pause 1 hour' }).click();
    expect(await waitFor(() => program.sql("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'") === '1')).toBe(true);
    const until = JSON.parse(program.sql("SELECT value FROM settings WHERE key = 'pause_until'"));
    await expect(line('paused')).toHaveText(`Reminders are paused until ${berlinTime(until)}.`);
    await expect(strip.getByRole('button')).toHaveText(['Resume', 'Quit']);
    screenshot('now-strip-paused-light');
    await page.getByRole('button', { name: 'Toggle dark mode' }).click();
    await expect(page.locator('html.dark')).toHaveCount(1);
    // Shot once the colours have changed (they fade over a moment).
    await expect(strip.getByRole('button', { name: 'Resume' })).toHaveCSS('color', 'rgb(231, 234, 238)');
    screenshot('now-strip-paused-dark');
    await strip.getByRole('button', { name: 'Resume' }).click();
    expect(await waitFor(() => program.sql("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'") === '0')).toBe(true);
    await idle();

    // Quiet, as the tray's; and Quit ends the program with 0, as the tray's does.
    await strip.getByRole('button', { name: 'Quiet 1 hour' }).click();
    expect(await waitFor(() => program.sql("SELECT COUNT(*) FROM settings WHERE key = 'quiet_until' AND value != 'null'") === '1')).toBe(true);
    const quietUntil = JSON.parse(program.sql("SELECT value FROM settings WHERE key = 'quiet_until'"));
    await expect(line('quiet')).toHaveText(`Quiet until ${berlinTime(quietUntil)}: glows come without sound or notification.`);
    await expect(strip.getByRole('button')).toHaveText(['Sound back on', 'Quit']);
    screenshot('now-strip-quiet-dark');
    await strip.getByRole('button', { name: 'Sound back on' }).click();
    await expect(line('quiet')).toHaveCount(0);
    // The page goes with the program, maybe before the click is done.
    await strip.getByRole('button', { name: 'Quit' }).click().catch(() => {});
    expect(await program.exit).toBe(0);
  } finally {
    await program.stop();
  }
});
