import { expect, test } from './support/test';
import { mkdirSync, readdirSync } from 'node:fs';
import { connect, createServer, type Socket } from 'node:net';
import { join } from 'node:path';
import { recordFiring } from './support/fixtures';
import { Program, binary, cli, freshHome, pixel, screenshot, visibleWindows, waitFor } from './support/program';

test('without a running copy the command line says so, starts nothing, and refuses wrong usage with 2', async () => {
  const home = freshHome();
  expect(await cli(home, ['--status'])).toEqual({ code: 1, stdout: 'Tirvel is not running.\n', stderr: '' });
  expect(await cli(home, ['--status', '--json'])).toEqual({ code: 1, stdout: '{"running":false}\n', stderr: '' });
  for (const option of ['--pause', '--resume', '--dismiss', '--snooze', '--undo', '--list', '--quit']) {
    expect(await cli(home, [option])).toEqual({ code: 1, stdout: '', stderr: 'tirvel: Tirvel is not running.\n' });
  }
  expect(visibleWindows('Tirvel')).toEqual([]);

  // Something listens and answers badly (as an older version or a broken copy would): each said so, exit 1, never
  // taken for "not running".
  mkdirSync(join(home, 'data', 'app.tirvel.desktop'), { recursive: true });
  const copyAnswering = async (answer: (socket: Socket) => void, args: string[]) => {
    const copy = createServer((socket) => {
      socket.on('error', () => {});
      answer(socket);
    });
    await new Promise<void>((resolve) => copy.listen(join(home, 'data', 'app.tirvel.desktop', 'app.tirvel.desktop.sock'), resolve));
    try {
      return await cli(home, args);
    } finally {
      copy.close();
    }
  };
  const failed = (stderr: string) => ({ code: 1, stdout: '', stderr: `tirvel: ${stderr}\n` });
  expect(await copyAnswering((socket) => socket.end(), ['--status'])).toEqual(
    failed('the running Tirvel did not answer (it may be an older version, or busy)'),
  );
  expect(await copyAnswering((socket) => socket.end('{"ok":true,"text":"Tirvel is running.","data":null}\n'), ['--status', '--json'])).toEqual(
    failed('the running Tirvel answered without saying anything'),
  );
  // An answer that never ends its line is read up to 64 MiB, not kept for ten seconds.
  const endless = (socket: Socket) => {
    const chunk = Buffer.alloc(1 << 20, 'x');
    const write = () => {
      while (!socket.destroyed && socket.write(chunk));
    };
    socket.on('drain', write);
    write();
  };
  expect(await copyAnswering(endless, ['--list'])).toEqual(failed("the running Tirvel's answer is longer than 64 MiB; it was not read"));

  // A time for --remind that has passed, or cannot be read, is wrong usage, said before anything is asked.
  expect(await cli(home, ['--remind', '2020-01-01T09:00', 'Tea'])).toEqual({ code: 2, stdout: '', stderr: 'tirvel: 2020-01-01T09:00 has passed\n' });
  expect(await cli(home, ['--remind', 'soon'])).toEqual({
    code: 2,
    stdout: '',
    stderr: 'tirvel: cannot read the time "soon" (use e.g. 25m, 15:00 or 2027-01-05T09:00)\n',
  });

  const help = await cli(home, ['--help']);
  expect(help.code).toBe(0);
  expect(help.stdout).toContain('Usage: tirvel [--minimized]');
  expect(help.stdout).toContain('Exit status: 0 done, 1 failed (or Tirvel is not running), 2 wrong usage.');
  expect(await cli(home, ['--version'])).toEqual({ code: 0, stdout: expect.stringMatching(/^tirvel \d+\.\d+\.\d+\S*\n$/), stderr: '' });
  for (const [args, error] of [
    [['--frobnicate'], 'unknown option --frobnicate'],
    [['--pause', '5x'], 'invalid duration "5x" (use e.g. 15m, 1h30m, 90s)'],
    [['--dismiss', '--undo'], '--dismiss and --undo cannot be used together'],
  ] as const) {
    const run = await cli(home, [...args]);
    expect(run.code, args.join(' ')).toBe(2);
    expect(run.stdout).toBe('');
    expect(run.stderr).toMatch(new RegExp(`^tirvel: ${error.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n\nUsage: tirvel`));
  }
});

test('the command line reports, pauses, resumes, dismisses, undoes and lists in the running copy', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const home = program.home;
    expect(await cli(home, ['--status'])).toEqual({ code: 0, stdout: 'Tirvel is running; no reminders on.\n', stderr: '' });
    await program.invoke('create_reminder', {
      new: { name: 'Stretch', cron_expr: '0 12 * * *', timeout_seconds: null, glow_style: { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.5 } },
    });
    const status = await cli(home, ['--status']);
    expect(status.code).toBe(0);
    // In the terminal's zone with UTC beside it.
    expect(status.stdout).toMatch(/^Tirvel is running; 1 reminder on; next: Stretch at (\w{3} \d\d \w{3} )?1[34]:00 \(12:00 UTC\)\.\n$/);
    const json = JSON.parse((await cli(home, ['--status', '--json'])).stdout);
    expect(json).toMatchObject({ running: true, paused: 'no', paused_until: null, enabled_reminders: 1, next: { name: 'Stretch' } });
    expect(json.next.due_at).toMatch(/T12:00:00\+00:00$/);
    expect(json.next.local).toMatch(/T1[34]:00:00\+0[12]:00$/);

    // A pause for a while and until resumed, as the tray's items do; the status follows.
    const paused = await cli(home, ['--pause', '1h30m']);
    expect(paused.code).toBe(0);
    expect(paused.stdout).toMatch(/^Reminders are paused until .*\d\d:\d\d UTC\)\.\n$/);
    expect(await waitFor(async () => (await cli(home, ['--status'])).stdout.startsWith('Tirvel is paused until '))).toBe(true);
    expect(program.sql("SELECT value FROM settings WHERE key = 'pause_until'")).toMatch(/^"\d{4}-/);
    expect(await cli(home, ['--pause'])).toMatchObject({ code: 0, stdout: 'Reminders are paused until resumed.\n' });
    expect(await waitFor(async () => (await cli(home, ['--status'])).stdout === 'Tirvel is paused until resumed; 1 reminder on.\n')).toBe(true);
    expect(await cli(home, ['--resume'])).toMatchObject({ code: 0, stdout: 'Reminders are resumed.\n' });
    expect(await waitFor(async () => (await cli(home, ['--status'])).stdout.startsWith('Tirvel is running;'))).toBe(true);
    expect(await cli(home, ['--resume'])).toMatchObject({ code: 0, stdout: 'Reminders were not paused.\n' });

    // Dismiss and undo the glow on screen.
    expect(await cli(home, ['--dismiss'])).toEqual({ code: 1, stdout: '', stderr: 'tirvel: Nothing to dismiss: no glow is on screen.\n' });
    const [firing, reminder] = recordFiring(program, { edges: ['top'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    const overlays = async () => (await program.overlays()).length;
    expect(await waitFor(async () => (await overlays()) === 1)).toBe(true);
    expect(await cli(home, ['--dismiss'])).toEqual({ code: 0, stdout: 'Dismissed the glow of Stretch.\n', stderr: '' });
    expect(program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`)).toBe('command_line');
    expect(await waitFor(async () => (await overlays()) === 0)).toBe(true);
    expect(await cli(home, ['--undo'])).toEqual({ code: 0, stdout: 'Brought back the glow of Stretch.\n', stderr: '' });
    expect(await waitFor(async () => (await overlays()) === 1)).toBe(true);
    expect(await cli(home, ['--undo'])).toEqual({ code: 1, stdout: '', stderr: 'tirvel: Nothing to undo.\n' });

    const list = await cli(home, ['--list'], 'UTC');
    expect(list.code).toBe(0);
    // Oldest first: the firing's fixture reminder was made "earlier" than the one created above.
    expect(list.stdout).toMatch(/^Stretch {2}\[on\] {2}0 \* \* \* \* \(UTC\) {2}next: (\w{3} \d\d \w{3} )?\d\d:00 UTC\nStretch {2}\[on\] {2}0 12 \* \* \* \(UTC\) {2}next: (\w{3} \d\d \w{3} )?12:00 UTC\n$/);
    const listed = JSON.parse((await cli(home, ['--list', '--json'])).stdout);
    expect(listed.map((r: { name: string; enabled: boolean }) => [r.name, r.enabled])).toEqual([['Stretch', true], ['Stretch', true]]);

    // The running copy logs each request as it does the tray's.
    expect(program.output).toContain('command-line request: {"op":"dismiss"');
    expect(program.process.exitCode).toBeNull();
  } finally {
    await program.stop();
  }
});

test('tirvel --snooze puts off the glow on screen for ten minutes, and tirvel --quit ends the running copy with 0', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const home = program.home;
    expect(await cli(home, ['--snooze'])).toEqual({ code: 1, stdout: '', stderr: 'tirvel: Nothing to snooze: no glow is on screen.\n' });
    const isGreen = ([r, g, b]: [number, number, number]) => g > 150 && r < 90 && b < 90;
    const [firing, reminder] = recordFiring(program, { edges: ['bottom'], color: '#00FF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => isGreen(pixel(screenshot('cli-snooze-before'), 800, 897)))).toBe(true);
    const before = Date.now();
    const snoozed = await cli(home, ['--snooze']);
    expect(snoozed.code).toBe(0);
    // In the terminal's zone with UTC beside it.
    expect(snoozed.stdout).toMatch(/^Snoozed the glow of Stretch until \d\d:\d\d \(\d\d:\d\d UTC\)\.\n$/);
    expect(program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`)).toBe('snooze');
    const due = Date.parse(program.sql(`SELECT due_at FROM snoozes WHERE reminder_id = ${reminder}`));
    expect(due - before).toBeGreaterThan(9 * 60_000);
    expect(due - before).toBeLessThan(11 * 60_000);
    expect(await waitFor(() => !isGreen(pixel(screenshot('cli-snooze-after'), 800, 897)))).toBe(true);
    expect(await cli(home, ['--undo'])).toEqual({ code: 1, stdout: '', stderr: 'tirvel: Nothing to undo.\n' });

    expect(await cli(home, ['--quit'])).toEqual({ code: 0, stdout: 'Tirvel is quitting.\n', stderr: '' });
    expect(await program.exit).toBe(0);
    expect(await cli(home, ['--status'])).toEqual({ code: 1, stdout: 'Tirvel is not running.\n', stderr: '' });
  } finally {
    await program.stop();
  }
});

test('one copy runs per data folder whatever the runtime folder says; the command line finds it the same way', async () => {
  const program = await Program.launch({ args: ['--minimized'], commands: false });
  try {
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'))).toBe(true);
    const home = program.home;
    // A shell from su, or cron: no $XDG_RUNTIME_DIR, or another one.
    for (const runtime of [null, join(home, 'elsewhere')]) {
      expect(await cli(home, ['--status'], 'UTC', runtime)).toEqual({ code: 0, stdout: 'Tirvel is running; no reminders on.\n', stderr: '' });
      // Starting the program again shows the running copy's settings instead of starting a second one.
      expect(await cli(home, ['--minimized'], 'UTC', runtime)).toMatchObject({ code: 0 });
    }
    expect(program.process.exitCode).toBeNull();
    expect(program.output.split('view host started').length - 1).toBeGreaterThanOrEqual(1); // the settings were asked for
  } finally {
    await program.stop();
  }
});

test('a long list of reminders comes back whole', async () => {
  const program = await Program.launch({ args: ['--minimized'], commands: false });
  try {
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'))).toBe(true);
    // 400 reminders with long names: an answer of a few hundred kilobytes.
    program.sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
                 INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at)
                 SELECT 'Reminder ' || i || ' ' || hex(zeroblob(200)), '0 9 * * *', 1, 'x', 'x' FROM n`);
    const listed = await cli(program.home, ['--list', '--json']);
    expect(listed.code).toBe(0);
    expect(listed.stdout.length).toBeGreaterThan(64 * 1024);
    expect(JSON.parse(listed.stdout)).toHaveLength(400);
  } finally {
    await program.stop();
  }
});

test('a thousand idle connections cut neither the command line off nor a glow', async () => {
  test.setTimeout(180_000);
  const setup = await Program.launch({ args: ['--minimized'], commands: false });
  await waitFor(() => setup.output.includes('registered dismiss shortcut'));
  setup.sql(`INSERT INTO glow_styles (edges, color, opacity, fade_in_ms, fade_out_ms) VALUES ('["left"]', '#FF0000', 1, 0, 100);
             INSERT INTO reminders (name, cron_expr, glow_style_id, timeout_seconds, created_at, updated_at)
               VALUES ('Tea', '* * * * *', last_insert_rowid(), 20, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');`);
  await setup.stop({ keepHome: true });
  // The usual limit of a desktop session's programs: 1,024 open files.
  const program = await Program.launch({ binary: 'prlimit', args: ['--nofile=1024:1024', binary, '--minimized'], home: setup.home, commands: false });
  const held: Socket[] = [];
  try {
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'))).toBe(true);
    const path = join(program.dataDir, 'app.tirvel.desktop.sock');
    for (let i = 0; i < 1100; i++) {
      held.push(
        await new Promise<Socket>((resolve) => {
          const socket = connect(path);
          socket.on('error', () => {});
          socket.once('connect', () => resolve(socket));
          socket.once('error', () => resolve(socket));
        }),
      );
    }
    // Held, and saying nothing: the command line gets through, the program keeps only a few of them open.
    expect(await cli(program.home, ['--status'])).toMatchObject({ code: 0, stdout: expect.stringMatching(/^Tirvel is running; 1 reminder on/) });
    expect(readdirSync(`/proc/${program.process.pid}/fd`).length).toBeLessThan(200);
    const isRed = ([r, g, b]: [number, number, number]) => r > 150 && g < 90 && b < 90;
    expect(await waitFor(() => isRed(pixel(screenshot('glow-while-flooded'), 2, 450)), 90_000)).toBe(true);

    for (const socket of held) socket.destroy();
    expect(await cli(program.home, ['--status'])).toMatchObject({ code: 0, stdout: expect.stringMatching(/^Tirvel is running; 1 reminder on/) });
    expect(program.output).not.toContain('Too many open files');
    expect(program.output).not.toContain('stopped listening');
    expect(program.process.exitCode).toBeNull();
  } finally {
    for (const socket of held) socket.destroy();
    await program.stop();
  }
});

test('tirvel --remind 1m glows once a minute later, and the reminder is then done', async () => {
  test.setTimeout(150_000);
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    const page = await program.settings();
    const home = program.home;
    const made = await cli(home, ['--remind', '1m', 'Tea'], 'UTC');
    expect(made).toMatchObject({ code: 0, stdout: expect.stringMatching(/^"Tea" is due at \d\d:\d\d UTC\.\n$/) });
    expect((await cli(home, ['--list'], 'UTC')).stdout).toMatch(/^Tea {2}\[on\] {2}once, \d\d:\d\d UTC\n$/);
    const due = Date.parse(program.sql('SELECT once_at FROM reminders'));
    // The settings page, open meanwhile, lists it without being reloaded.
    await expect(page.getByText('Once', { exact: true })).toBeVisible();

    expect(await waitFor(() => program.sql('SELECT COUNT(*) FROM firings') === '1', 90_000)).toBe(true);
    expect(Date.parse(program.sql('SELECT fired_at FROM firings'))).toBeGreaterThanOrEqual(due);
    expect(await waitFor(async () => (await program.overlays()).length === 1)).toBe(true);
    expect(program.sql('SELECT enabled FROM reminders')).toBe('0');
    expect(await cli(home, ['--list'], 'UTC')).toMatchObject({ code: 0, stdout: expect.stringMatching(/^Tea {2}\[done\] {2}once, /) });
    await expect(page.getByText('Once: done')).toBeVisible();
    // Switched off with its firing: the scheduler has nothing more for it.
    expect(program.output).toMatch(/scheduler: fire reminder 1 \(firing 1\)/);
    expect(program.output.match(/scheduler: fire reminder 1 /g)).toHaveLength(1);
  } finally {
    await program.stop();
  }
});
