import { expect, test } from './support/test';
import { seriousViolations } from './support/axe';
import { Program, screenshot } from './support/program';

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
