import { expect, test } from './support/test';
import type { Locator } from '@playwright/test';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, freshHome, screenshot, visibleWindows, waitFor, xdotool } from './support/program';

/** Waits for the file dialog titled `title`, types `path` into its file-name field and presses Return. */
async function answerFileDialog(title: string, path: string, shot: string): Promise<void> {
  expect(await waitFor(() => visibleWindows(title).length === 1)).toBe(true);
  const id = visibleWindows(title)[0];
  xdotool('windowactivate', '--sync', id);
  await new Promise((r) => setTimeout(r, 500));
  screenshot(shot);
  xdotool('key', '--window', id, 'ctrl+a');
  xdotool('type', '--delay', '20', path);
  xdotool('key', 'Return');
  expect(await waitFor(() => visibleWindows(title).length === 0)).toBe(true);
}

/** Presses a button as a user does, from the keyboard: focused, then a real Return in the settings window. */
async function press(button: Locator): Promise<void> {
  await button.focus();
  xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
  xdotool('key', 'Return');
}

test('reminders are exported to a file the user chooses and imported from it: shown first, added at once, duplicates skipped', async () => {
  test.setTimeout(120_000);
  const home = freshHome();
  const program = await Program.launch({ home });
  const file = join(home, 'backup.json');
  try {
    const page = await program.settings();
    for (const [name, cron] of [['Stand up', '0 9 * * 1-5'], ['Drink water', '*/45 * * * *']]) {
      await program.invoke('create_reminder', {
        new: { name, cron_expr: cron, timeout_seconds: null, time_zone: null, glow_style: { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.5 } },
      });
    }
    await page.reload();
    await expect(page.locator('li .name')).toHaveText(['Stand up', 'Drink water']);

    await press(page.getByRole('button', { name: 'Export reminders…' }));
    await answerFileDialog('Export reminders', file, 'backup-export-dialog');
    expect(await waitFor(() => existsSync(file))).toBe(true);
    const exported = JSON.parse(readFileSync(file, 'utf8'));
    expect(exported.format).toBe('tirvel-reminders');
    expect(exported.version).toBe(1);
    expect(exported.reminders.map((r: { name: string }) => r.name)).toEqual(['Stand up', 'Drink water']);

    // One of them deleted: the import shows what it will add, and adds it when asked; the other is a duplicate.
    program.sql("DELETE FROM reminders WHERE name = 'Stand up'");
    await page.reload();
    await press(page.getByRole('button', { name: 'Import…' }));
    await answerFileDialog('Open', file, 'backup-import-dialog');
    const dialog = page.getByRole('dialog', { name: 'Import reminders' });
    await expect(dialog).toContainText('Add 1 reminder: Stand up.');
    await expect(dialog).toContainText('1 reminder with the same name and schedule already there will be skipped.');
    screenshot('backup-import-confirm');
    expect(program.sql('SELECT COUNT(*) FROM reminders')).toBe('1');
    await dialog.getByRole('button', { name: 'Add' }).click();
    await expect(page.locator('.backup').getByRole('status')).toHaveText('Added 1 reminder; 1 already there.');
    await expect(page.locator('li .name')).toHaveText(['Drink water', 'Stand up']);

    // A file from a newer Tirvel is refused with a clear message, and nothing changes.
    writeFileSync(file, JSON.stringify({ ...exported, version: 2 }));
    await press(page.getByRole('button', { name: 'Import…' }));
    await answerFileDialog('Open', file, 'backup-import-newer');
    await expect(page.locator('.backup').getByRole('alert')).toHaveText(
      "Couldn't read backup.json: the file was written by a newer Tirvel (format version 2); this version reads format version 1",
    );
    expect(program.sql('SELECT COUNT(*) FROM reminders')).toBe('2');

    // A file too large to be a backup is refused by the page; a request that large by the view host, which runs on.
    writeFileSync(file, ' '.repeat(5 * 1024 * 1024));
    await press(page.getByRole('button', { name: 'Import…' }));
    await answerFileDialog('Open', file, 'backup-import-large');
    await expect(page.locator('.backup').getByRole('alert')).toHaveText("Couldn't read backup.json: backup files larger than 4 MB are not accepted.");
    const host = program.viewHost();
    expect(await program.invokeFailure('import_reminders', { text: ' '.repeat(17 * 1024 * 1024), apply: false })).toEqual({
      kind: 'error',
      message: 'the request is too large (over 6 MB)',
    });
    expect(await program.invoke('get_setting', { key: 'autostart' })).toBe(false);
    expect(program.viewHost()).toBe(host);
    expect(program.output).not.toContain('view host ended');
  } finally {
    await program.stop();
  }
});
