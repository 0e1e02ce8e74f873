import { expect, test } from './support/test';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { recordFiring } from './support/fixtures';
import { Program, pixel, screenshot, waitFor, xdotool } from './support/program';

type Rgb = [number, number, number];
const isCyan = ([r, g, b]: Rgb) => g > 150 && b > 150 && r < 90;
const isPlain = ([r, g, b]: Rgb) => Math.max(r, g, b) - Math.min(r, g, b) < 16;
const rightEdge = (shot: string) => pixel(shot, 1597, 450);

const style = { edges: ['right'], size_px: 120, color: '#00FFFF', opacity: 1, fade_in_ms: 0, fade_out_ms: 100 };

/** Another program's window, holding the keyboard focus. */
async function otherWindow(): Promise<() => void> {
  const child = spawn('xmessage', ['-geometry', '300x80+60+60', '-name', 'other', 'another program'], { stdio: 'ignore' });
  // A search can fail while some other window is being destroyed (BadWindow): try again.
  const focused = await waitFor(() => {
    try {
      xdotool('search', '--onlyvisible', '--name', '^other$', 'windowactivate', '--sync');
      return true;
    } catch {
      return false;
    }
  });
  if (!focused) throw new Error('the other window did not appear');
  return () => child.kill();
}

test('a reminder glows at its due minute; the shortcut dismisses it from another program and undo brings it back', async () => {
  test.setTimeout(180_000);
  const program = await Program.launch({ args: ['--minimized'] });
  const closeOther = await otherWindow();
  try {
    const dismissed = await program.recordEvents('overlay:dismissed');
    const created = await program.invoke<{ id: number }>('create_reminder', {
      new: { name: 'Stretch', cron_expr: '* * * * *', timeout_seconds: null, glow_style: style },
    });
    expect(created).toEqual({ id: 1 });

    let shot = '';
    expect(await waitFor(() => isCyan(rightEdge((shot = screenshot('reminder-due')))), 75_000)).toBe(true);
    const firing = Number(program.sql('SELECT MAX(id) FROM firings'));
    expect(program.sql(`SELECT reminder_id FROM firings WHERE id = ${firing}`)).toBe('1');

    xdotool('key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
    expect(await waitFor(() => isPlain(rightEdge((shot = screenshot('reminder-dismissed')))))).toBe(true);
    expect(await waitFor(async () => (await dismissed()).length === 1)).toBe(true);
    expect((await dismissed())[0]).toEqual({
      firing_id: firing,
      method: 'shortcut',
    });

    expect(await program.invoke('undo_last_dismiss')).toBe(firing);
    expect(await waitFor(() => isCyan(rightEdge((shot = screenshot('reminder-undone')))))).toBe(true);
    expect(program.sql(`SELECT dismissed_at IS NULL AND undone_at IS NOT NULL FROM firings WHERE id = ${firing}`)).toBe('1');

    // A new chord takes effect after pause and resume; the old one then does nothing.
    await program.invoke('set_setting', { key: 'global_shortcut_dismiss', value: 'Ctrl+Alt+K' });
    expect(await program.invoke('pause_dismiss_shortcut')).toBeNull();
    expect(await program.invoke('resume_dismiss_shortcut')).toBeNull();
    xdotool('key', 'ctrl+shift+d');
    await new Promise((r) => setTimeout(r, 1000));
    expect(program.sql(`SELECT dismissed_at IS NULL FROM firings WHERE id = ${firing}`)).toBe('1');
    xdotool('key', 'ctrl+alt+k');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);

    // An unparsable chord is refused before it is stored; the stored one stays in force.
    expect(await program.invokeFailure('set_setting', { key: 'global_shortcut_dismiss', value: 'Ctrl+Banana' })).toEqual({
      kind: 'error',
      message: 'invalid value for setting global_shortcut_dismiss: "Ctrl+Banana" (invalid shortcut "Ctrl+Banana": unknown key "Banana")',
    });
    expect(await program.invoke('get_setting', { key: 'global_shortcut_dismiss' })).toBe('Ctrl+Alt+K');
  } finally {
    closeOther();
    await program.stop();
  }
});

test('a database locked by another program across a due second costs that glow only, not the reminder', async () => {
  test.setTimeout(240_000);
  const program = await Program.launch({ args: ['--minimized'] });
  let locker: ReturnType<typeof spawn> | undefined;
  try {
    await program.invoke('create_reminder', {
      new: { name: 'Stretch', cron_expr: '* * * * *', timeout_seconds: null, glow_style: style },
    });
    // The first due minute at least 12 s away; the lock is held from 8 s before it to 30 s after it: longer than
    // the program's 5 s wait for a busy database, also when the firing's attempt begins seconds late (a run once saw
    // the firing written 8.7 s after the due second, just after an 8 s lock ended).
    let due = Math.ceil(Date.now() / 60_000) * 60_000;
    if (due - Date.now() < 12_000) due += 60_000;
    await new Promise((r) => setTimeout(r, due - 8_000 - Date.now()));
    locker = spawn('sqlite3', [join(program.dataDir, 'tirvel.sqlite')], { stdio: ['pipe', 'pipe', 'ignore'] });
    const locked = new Promise<void>((resolve) => locker!.stdout!.on('data', (d) => String(d).includes('locked') && resolve()));
    locker.stdin!.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    await locked;
    await new Promise((r) => setTimeout(r, due + 30_000 - Date.now()));
    locker.stdin!.end('COMMIT;\n');
    await new Promise((r) => locker!.on('exit', r));
    const dueText = new Date(due).toISOString().slice(0, 16);
    expect(program.sql(`SELECT COUNT(*) FROM firings WHERE fired_at LIKE '${dueText}%'`)).toBe('0');

    // The next minute glows again.
    const nextText = new Date(due + 60_000).toISOString().slice(0, 16);
    expect(
      await waitFor(() => program.sql(`SELECT COUNT(*) FROM firings WHERE fired_at LIKE '${nextText}%' AND dismissed_at IS NULL`) === '1', 70_000),
    ).toBe(true);
    let shot = '';
    expect(await waitFor(() => isCyan(rightEdge((shot = screenshot('reminder-after-lock')))))).toBe(true);
  } finally {
    locker?.kill();
    await program.stop();
  }
});

test('a chord held by another program is reported as a registration failure', async () => {
  const holder = await Program.launch({ args: ['--minimized'] });
  expect(await waitFor(() => holder.output.includes('registered dismiss shortcut: CommandOrControl+Shift+D'))).toBe(true);
  const second = await Program.launch({ args: ['--minimized'] }); // other folders: a second program, not a hand-over
  try {
    await second.settings();
    expect(
      await waitFor(() => second.output.includes('shortcut register failed: the shortcut is already taken by another program')),
    ).toBe(true);
    expect(second.process.exitCode).toBeNull();
  } finally {
    await second.stop();
    await holder.stop();
  }
});

test('the shortcut keeps working when the keyboard layout moves its key', async () => {
  const program = await Program.launch({ args: ['--minimized'] });
  // "d" moves from its usual key code to a spare one, as a layout switch can do.
  const codeOfD = execFileSync('xmodmap', ['-pke'], { encoding: 'utf8' }).match(/^keycode\s+(\d+) = d D/m)?.[1];
  const xmodmap = (...expressions: string[]) => execFileSync('xmodmap', expressions.flatMap((e) => ['-e', e]));
  try {
    expect(codeOfD).toBeDefined();
    expect(await waitFor(() => program.output.includes('registered dismiss shortcut: CommandOrControl+Shift+D'))).toBe(true);
    xmodmap(`keycode ${codeOfD} = NoSymbol`, 'keycode 200 = d D');
    const [firing, reminder] = recordFiring(program, { edges: ['top'], color: '#FF0000', opacity: 1 });
    await program.invoke('e2e_spawn_for_firing', { firing, reminder });
    await program.page('tirvel://app/overlay/');
    xdotool('key', 'ctrl+shift+d');
    expect(await waitFor(() => program.sql(`SELECT dismissal_method FROM firings WHERE id = ${firing}`) === 'shortcut')).toBe(true);
  } finally {
    if (codeOfD) xmodmap('keycode 200 = NoSymbol', `keycode ${codeOfD} = d D`);
    await program.stop();
  }
});
