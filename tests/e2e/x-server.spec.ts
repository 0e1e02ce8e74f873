import { expect, test } from './support/test';
import { execFileSync, type ChildProcess } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { recordFiring } from './support/fixtures';
import { Program, binary, extensions, firstLine, sessionBus, pixel, screenshot, startXServer, waitFor, xdotool, xdotoolOn } from './support/program';

type Rgb = [number, number, number];
const isYellow = ([r, g, b]: Rgb) => r > 150 && g > 150 && b < 90;
const isPlain = ([r, g, b]: Rgb) => Math.max(r, g, b) - Math.min(r, g, b) < 16;

test('on an X server without the screen-saver extension (as XWayland is) a due glow shows, the chord ends it and the program runs on', async () => {
  test.setTimeout(180_000);
  const server = await startXServer(['-extension', 'MIT-SCREEN-SAVER']);
  const program = await Program.launch({ args: ['--minimized'], display: server });
  try {
    expect(extensions(server)).not.toContain('MIT-SCREEN-SAVER');
    expect(extensions()).toContain('MIT-SCREEN-SAVER'); // the suite's own server has it: the check is not vacuous
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut'), 30_000)).toBe(true);
    await program.invoke('create_reminder', {
      new: {
        name: 'Water', cron_expr: '* * * * *', timeout_seconds: null,
        glow_style: { edges: ['left'], size_px: 120, color: '#FFFF00', opacity: 1, fade_in_ms: 0, fade_out_ms: 100 },
      },
    });
    let shot = '';
    expect(await waitFor(() => isYellow(pixel((shot = screenshot('no-screen-saver-due', server)), 2, 450)), 75_000)).toBe(true);
    const firing = program.sql('SELECT MAX(id) FROM firings');

    xdotoolOn(server, 'key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
    expect(await waitFor(() => isPlain(pixel((shot = screenshot('no-screen-saver-dismissed', server)), 2, 450)))).toBe(true);
    expect(program.process.exitCode).toBeNull();
    expect(program.output).not.toContain('connection broke');
  } finally {
    await program.stop();
    server.stop();
  }
});

test('a glow due while the screen saver runs waits as "screen locked" and shows once input ends it', async () => {
  const program = await Program.launch();
  try {
    await program.settings();
    execFileSync('xset', ['s', 'activate']);
    try {
      const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (screen locked)`))).toBe(true);
      expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
      expect(program.output).not.toContain(`overlay: showing held firing ${firing}`);

      xdotool('mousemove', '400', '300'); // input ends the screen saver
      expect(await waitFor(() => program.output.includes(`overlay: showing held firing ${firing}`))).toBe(true);
      expect(await waitFor(() => isYellow(pixel(screenshot('screen-saver-released'), 2, 450)))).toBe(true);
    } finally {
      execFileSync('xset', ['s', 'reset']);
    }
  } finally {
    await program.stop();
  }
});

test('a glow due while the desktop\'s screen-saver service says the screen is locked waits, and shows once it is unlocked', async () => {
  // A session bus of the test's own, with a stand-in for the desktop's screen saver that reports a file's existence.
  const [bus, address] = await sessionBus();
  const program = await Program.launch({ env: { DBUS_SESSION_BUS_ADDRESS: address } });
  const flag = join(program.home, 'locked');
  writeFileSync(flag, '');
  let saver: ChildProcess | undefined;
  try {
    [saver] = await firstLine(join(dirname(binary), 'tirvel_e2e_screensaver'), [flag], { ...process.env, DBUS_SESSION_BUS_ADDRESS: address });
    await program.settings();
    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (screen locked)`))).toBe(true);
    expect(program.sql(`SELECT dismissed_at IS NULL AND shown_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    rmSync(flag); // unlocked
    expect(await waitFor(() => program.output.includes(`overlay: showing held firing ${firing}`))).toBe(true);
    expect(await waitFor(() => isYellow(pixel(screenshot('screen-saver-service-unlocked'), 2, 450)))).toBe(true);
  } finally {
    await program.stop();
    saver?.kill();
    bus.kill();
  }
});

test('where neither the X server nor the desktop says how long nobody has typed, logind\'s idle hint holds a glow until the session is active again', async () => {
  // No screen-saver extension (as on XWayland), a session bus without the desktop's idle services, and as the system
  // bus one of the test's own, where a stand-in logind says the session has been idle for two minutes.
  const server = await startXServer(['-extension', 'MIT-SCREEN-SAVER']);
  const [sessionBusProcess, session] = await sessionBus();
  const [systemBusProcess, system] = await sessionBus();
  const program = await Program.launch({
    args: ['--minimized'],
    display: server,
    env: { DBUS_SESSION_BUS_ADDRESS: session, DBUS_SYSTEM_BUS_ADDRESS: system, TIRVEL_E2E_IDLE_TIME: '1' },
  });
  const idle = join(program.home, 'idle-since');
  let logind: ChildProcess | undefined;
  try {
    [logind] = await firstLine(join(dirname(binary), 'tirvel_e2e_logind'), [idle], { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: system });
    await program.invoke('set_setting', { key: 'away_minutes', value: 1 });
    const monotonicUs = process.hrtime.bigint() / 1000n; // CLOCK_MONOTONIC, as logind writes its hint
    writeFileSync(idle, String(monotonicUs - 120_000_000n));

    const [firing, reminder] = recordFiring(program, { edges: ['left'], color: '#FFFF00', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    expect(await waitFor(() => program.output.includes(`overlay: holding firing ${firing} of reminder ${reminder} (away)`))).toBe(true);
    expect(program.output).toContain("idle time from logind's idle hint");
    expect(isYellow(pixel(screenshot('logind-idle-held', server), 2, 450))).toBe(false);

    rmSync(idle); // the session is active again
    expect(await waitFor(() => program.output.includes(`overlay: showing held firing ${firing}`))).toBe(true);
    expect(await waitFor(() => isYellow(pixel(screenshot('logind-active-shown', server), 2, 450)))).toBe(true);
  } finally {
    await program.stop();
    logind?.kill();
    sessionBusProcess.kill();
    systemBusProcess.kill();
    server.stop();
  }
});
