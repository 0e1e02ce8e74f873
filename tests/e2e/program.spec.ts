import { expect, test } from './support/test';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, freshHome, screenshot, visibleWindows, waitFor, xdotool } from './support/program';

test.describe('start-up and the settings window', () => {
  test('a launch without arguments shows the settings window with its page', async () => {
    const program = await Program.launch();
    try {
      const page = await program.settings();
      await expect(page.locator('h1')).toHaveText('Tirvel');
      await expect(page).toHaveTitle('Tirvel');
      await expect(page.getByRole('combobox', { name: 'Monitor', exact: true })).toContainText('(1600×900, primary)');
      expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
      screenshot('settings-window');
    } finally {
      await program.stop();
    }
  });

  test('--minimized shows nothing; a second launch shows the first window and exits 0', async () => {
    const home = freshHome();
    const first = await Program.launch({ args: ['--minimized'], home });
    try {
      await first.settings();
      expect(visibleWindows('Tirvel')).toEqual([]);
      screenshot('minimized');

      const second = await Program.launch({ home, args: ['--minimized'] });
      expect(await second.exit).toBe(0);
      expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
      expect(first.process.exitCode).toBeNull();
    } finally {
      await first.stop();
    }
  });

  test('of several simultaneous launches exactly one stays; the others hand over and exit 0', async () => {
    const home = freshHome();
    const launches = await Promise.all([1, 2, 3, 4].map(() => Program.launch({ home, args: ['--minimized'] })));
    try {
      const codes = await Promise.all(launches.map((p) => Promise.race([p.exit, new Promise((r) => setTimeout(() => r('running'), 8000))])));
      expect(codes.filter((c) => c === 'running')).toHaveLength(1);
      expect(codes.filter((c) => c === 0)).toHaveLength(3);
      expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
    } finally {
      for (const p of launches) await p.stop();
    }
  });

  test('after a crash the next launch starts normally', async () => {
    const home = freshHome();
    const crashed = await Program.launch({ home, args: ['--minimized'] });
    await crashed.settings();
    crashed.process.kill('SIGKILL');
    await crashed.exit;
    const next = await Program.launch({ home });
    try {
      const page = await next.settings();
      await expect(page.locator('h1')).toHaveText('Tirvel');
      expect(next.process.exitCode).toBeNull();
    } finally {
      await next.stop();
    }
  });

  test('a failure whose message is not valid UTF-8 still reaches the page as a rejection', async () => {
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      expect(await program.invokeFailure('e2e_fail_with_bytes')).toEqual({
        kind: 'error',
        message: 'cannot open /home/j\uFFFDrg/tirvel.sqlite',
      });
      expect(await program.invoke('get_setting', { key: 'autostart' })).toBe(false);
    } finally {
      await program.stop();
    }
  });

  test('a message of deeply nested arguments is rejected and the program answers on', async () => {
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      const page = await program.settings();
      // The page's own client, handed a ~120 KB text of nested arrays as the arguments of an ordinary call.
      const outcome = await page.evaluate(async () => {
        const stringify = JSON.stringify;
        const args = {};
        const deep = `{"x":${'['.repeat(60_000)}${']'.repeat(60_000)}}`;
        JSON.stringify = ((value: unknown, ...rest: never[]) => (value === args ? deep : stringify(value, ...rest))) as typeof stringify;
        try {
          return await (window as unknown as { tirvel: { invoke: (n: string, a: unknown) => Promise<unknown> } }).tirvel
            .invoke('list_reminders', args)
            .then(() => 'succeeded', (e: unknown) => e);
        } finally {
          JSON.stringify = stringify;
        }
      });
      expect(outcome).toBe('invalid args for command list_reminders: the arguments are nested deeper than 64 levels');
      expect(await program.invoke('list_reminders')).toEqual([]);
    } finally {
      await program.stop();
    }
  });

  test('closing the settings window hides it; the program and the page stay', async () => {
    const program = await Program.launch();
    try {
      const page = await program.settings();
      await page.evaluate(() => ((window as unknown as { kept: number }).kept = 42));
      expect(await waitFor(() => visibleWindows('Tirvel').length === 1)).toBe(true);
      xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
      xdotool('key', 'alt+F4');
      expect(await waitFor(() => visibleWindows('Tirvel').length === 0)).toBe(true);
      expect(program.process.exitCode).toBeNull();
      expect(await page.evaluate(() => (window as unknown as { kept: number }).kept)).toBe(42);
    } finally {
      await program.stop();
    }
  });

  test('the program ends with exit code 0 when the system asks it to stop', async () => {
    const program = await Program.launch();
    await program.settings();
    program.process.kill('SIGTERM');
    expect(await program.exit).toBe(0);
    expect(visibleWindows('Tirvel')).toEqual([]);
    await program.stop();
  });

  test('a corrupt database ends start-up with its cause and without a window', async () => {
    const home = freshHome();
    const dataDir = join(home, 'data', 'app.tirvel.desktop');
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, 'tirvel.sqlite'), 'not a database '.repeat(300));
    const program = await Program.launch({ home });
    expect(await program.exit).toBe(1);
    expect(program.output).toContain('tirvel: error while running the application: opening sqlite at');
    expect(program.output).toContain('file is not a database');
    expect(visibleWindows('Tirvel')).toEqual([]);
    await program.stop();
  });
});

test.describe('pages and their policy', () => {
  test('"/" goes to the settings page; unknown paths show the error view', async () => {
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      const page = await program.settings();
      await page.goto('tirvel://app/');
      await page.waitForURL('tirvel://app/settings/');
      await page.goto('tirvel://app/no/such/page');
      await expect(page.locator('main h1')).toHaveText('404');
      await expect(page.locator('main')).toContainText('Not Found');
      await page.goto('tirvel://app/../../etc/passwd');
      await expect(page.locator('main h1')).toHaveText('404');
    } finally {
      await program.stop();
    }
  });

  test('on every page, injected inline scripts and foreign scripts are refused; the page reaches no network', async () => {
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      const settings = await program.settings();
      await program.invoke('preview_glow_style', { style: { edges: ['top'], size_px: 40, color: '#102030', opacity: 0.5 } });
      const overlay = await program.page('tirvel://app/overlay/');
      for (const page of [settings, overlay]) {
        const outcome = await page.evaluate(async () => {
          const violations: string[] = [];
          document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
          const inline = document.createElement('script');
          inline.textContent = 'window.injected = true';
          document.head.append(inline);
          const foreign = document.createElement('script');
          foreign.src = 'http://127.0.0.1:9/x.js';
          document.head.append(foreign);
          let fetched = 'no';
          await fetch('http://127.0.0.1:9/').then(() => (fetched = 'yes'), () => (fetched = 'refused'));
          await new Promise((r) => setTimeout(r, 300));
          const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content');
          return { injected: 'injected' in window, violations, fetched, policy };
        });
        expect(outcome.policy, page.url()).toContain("default-src 'self'");
        expect(outcome.injected, page.url()).toBe(false);
        expect(outcome.fetched, page.url()).toBe('refused');
        expect(outcome.violations.filter((d) => d.startsWith('script-src')).length, page.url()).toBeGreaterThanOrEqual(2);
      }
      await program.invoke('stop_preview');
    } finally {
      await program.stop();
    }
  });
});
