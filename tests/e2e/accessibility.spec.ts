import { expect, test } from './support/test';
import type { Page } from '@playwright/test';
import { seriousViolations } from './support/axe';
import { Program, screenshot, visibleWindows, waitFor, xdotool } from './support/program';

test('the list and the editor pass the WCAG 2.1 AA checks in both themes', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch();
  try {
    await program.invoke('create_reminder', {
      new: { name: 'Stretch', cron_expr: '*/30 * * * *', timeout_seconds: null, glow_style: { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.5 } },
    });
    const page = await program.settings();
    await page.reload();
    const found: Record<string, unknown> = {};
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.classList.toggle('dark', t === 'dark'), theme);
      await expect(page.getByRole('button', { name: /Edit/ }).first()).toBeVisible();
      found[`${theme} list`] = await seriousViolations(page);
      await page.getByRole('button', { name: /Edit/ }).first().click();
      await expect(page.getByRole('heading', { name: 'Edit reminder' })).toBeVisible();
      found[`${theme} editor`] = await seriousViolations(page);
      screenshot(`accessibility-${theme}-editor`);
      await page.getByRole('button', { name: 'Cancel' }).click();
    }
    expect(found).toEqual({ 'light list': [], 'light editor': [], 'dark list': [], 'dark editor': [] });
  } finally {
    await program.stop();
  }
});

/** What has the keyboard focus: its accessible-ish name (aria-label, label text or own text) and its role. */
async function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    if (!e) return '';
    const label = e.getAttribute('aria-label') ?? (e as HTMLInputElement).labels?.[0]?.textContent ?? e.textContent ?? '';
    const type = e.tagName === 'INPUT' ? `[${(e as HTMLInputElement).type}]` : '';
    return `${e.tagName.toLowerCase()}${type} ${label.replace(/\s+/g, ' ').trim()}`;
  });
}

/** Presses Tab (real key presses) until the focused control matches. */
async function tabTo(page: Page, wanted: RegExp, key = 'Tab'): Promise<void> {
  for (let i = 0; i < 80; i++) {
    if (wanted.test(await focused(page))) return;
    xdotool('key', key);
  }
  throw new Error(`no control matching ${wanted} was reached with ${key}; last: ${await focused(page)}`);
}

test('a reminder is created, edited, switched off and deleted with the keyboard alone', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch();
  try {
    const page = await program.settings();
    expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    const id = visibleWindows('Tirvel')[0];
    xdotool('windowsize', '--sync', id, '880', '620');
    xdotool('windowmove', '--sync', id, '40', '40');
    xdotool('windowactivate', '--sync', id);
    await new Promise((r) => setTimeout(r, 500));
    xdotool('mousemove', '60', '300', 'click', '1'); // the page's empty margin: the page takes the keyboard

    // Create: "+ New", the name (the editor puts the focus there), Save; the focus comes back to "+ New".
    await tabTo(page, /^button \+ New$/);
    xdotool('key', 'Return');
    await expect(page.getByRole('heading', { name: 'New reminder' })).toBeVisible();
    expect(await focused(page)).toMatch(/^input\[text\] /);
    xdotool('type', 'Walk');
    await tabTo(page, /^button Save$/);
    xdotool('key', 'Return');
    await expect(page.locator('li .name')).toHaveText('Walk');
    expect(await focused(page)).toBe('button + New');

    // Edit: the schedule modes are one group, changed with the arrow keys; Escape is not needed anywhere.
    await tabTo(page, /^button Edit Walk$/);
    xdotool('key', 'Return');
    await expect(page.getByRole('heading', { name: 'Edit reminder' })).toBeVisible();
    await tabTo(page, /^input\[radio\] Every N minutes$/);
    xdotool('key', 'Right');
    await expect(page.getByLabel('Daily at')).toBeChecked();
    await tabTo(page, /^button Save$/);
    xdotool('key', 'Return');
    await expect(page.locator('li .cron')).toHaveText('0 10 * * *');
    expect(await focused(page)).toBe('button Edit Walk');

    // Off with Space, from the row's own check box.
    await tabTo(page, /^input\[checkbox\] On: Walk$/, 'shift+Tab');
    xdotool('key', 'space');
    expect(await waitFor(() => program.sql('SELECT enabled FROM reminders') === '0')).toBe(true);

    // Delete, confirmed in the web view's own dialog with Return.
    await tabTo(page, /^button Edit Walk$/);
    xdotool('key', 'Return');
    await tabTo(page, /^button Delete$/);
    page.once('dialog', () => {}); // answered below, as a person would
    xdotool('key', 'Return');
    let dialog: string[] = [];
    expect(await waitFor(() => (dialog = visibleWindows('.*Confirm.*')).length === 1, 5000)).toBe(true);
    xdotool('windowactivate', '--sync', dialog[0]);
    xdotool('key', 'Return');
    expect(await waitFor(() => program.sql('SELECT COUNT(*) FROM reminders') === '0')).toBe(true);
    await expect(page.getByText('No reminders yet. Click + New to create one.')).toBeVisible();
  } finally {
    await program.stop();
  }
});
