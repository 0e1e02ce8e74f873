import { test } from '@playwright/test';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { recordFiring } from '../support/fixtures';
import { PixelWatch, Program, processTree, visibleWindows, waitFor, xdotool } from '../support/program';

// Measured from outside, as a person experiences the program: the whole process tree, what is on the screen, and
// no debugging port attached while measuring (except where a figure is of the resident process alone).
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const FIRINGS = Number(process.env.BENCH_FIRINGS ?? 20);
const COLD_FIRINGS = Number(process.env.BENCH_COLD_FIRINGS ?? Math.min(FIRINGS, 5));
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const median = (xs: number[]) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs: number[]) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const watcher = join(import.meta.dirname, '../../../build/tirvel_pixel_watch');

function report(figures: Record<string, unknown>): void {
  console.log(`bench: ${JSON.stringify(figures)}`);
}

// CPU time (user + system) of the whole tree, milliseconds, with that of processes of the tree that have ended (a
// view host and its web engine, counted into their parent's once reaped).
function cpuMs(root: number): number {
  let ticks = 0;
  for (const pid of processTree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]); // utime, stime, cutime, cstime
    } catch {
      // gone
    }
  }
  return ticks * 10; // USER_HZ is 100
}

// Proportional set size, MiB: of the whole tree, or of the one process.
function pssMiB(root: number, tree = true): number {
  let kib = 0;
  for (const pid of tree ? processTree(root) : [root]) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // gone
    }
  }
  return Math.round((kib / 1024) * 10) / 10;
}

/** PSS of the tree, MiB, by kind of process: the resident, the view host, and each kind of web engine process. */
function pssByKind(root: number): Record<string, number> {
  const kinds: Record<string, number> = {};
  for (const pid of processTree(root)) {
    try {
      // The web engine's processes rewrite their command line as one string of words.
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      const type = args.find((a) => a.startsWith('--type='))?.slice('--type='.length);
      const kind = pid === root ? 'resident' : type ? `web engine ${type}` : (args[0].split('/').at(-1) ?? '?');
      kinds[kind] = Math.round(((kinds[kind] ?? 0) + pssMiB(pid, false)) * 10) / 10;
    } catch {
      // gone
    }
  }
  return kinds;
}

/** Whether the program's tray icon is in the tray host. */
function trayIconShown(): boolean {
  try {
    return xdotool('search', '--class', '^tirvel$')
      .split('\n')
      .filter(Boolean)
      .some((id) => {
        const g = xdotool('getwindowgeometry', id);
        const y = Number(g.match(/Position: \d+,(\d+)/)?.[1] ?? 999);
        const w = Number(g.match(/Geometry: (\d+)x/)?.[1] ?? 999);
        return y < 40 && w < 64;
      });
  } catch {
    return false;
  }
}

/** A program whose data folder holds `sql`, run once to create it. */
async function preparedHome(sql: string): Promise<string> {
  const setup = await Program.launch({ args: ['--minimized'], commands: false, debugging: false });
  await waitFor(() => setup.output.includes('registered dismiss shortcut'));
  setup.sql(sql);
  await setup.stop({ keepHome: true });
  return setup.home;
}

test('memory and start-up of the resident program', async () => {
  test.setTimeout(RUNS * 200_000);
  const startup: number[] = [], idle: number[] = [], settingsOpen: number[] = [], released: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const launched = Date.now();
    const program = await Program.launch({ args: ['--minimized'], commands: false, debugging: false });
    try {
      await waitFor(trayIconShown, 30_000);
      startup.push(Date.now() - launched);
      await sleep(20_000);
      idle.push(pssMiB(program.process.pid!));
    } finally {
      await program.stop();
    }
  }
  // The settings window: open, then closed; the bench lets it go after 5 s hidden instead of the program's 5 min.
  const program = await Program.launch({ commands: false, debugging: false, env: { TIRVEL_E2E_SETTINGS_RELEASE_MS: '5000' } });
  try {
    await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000);
    await sleep(5000);
    settingsOpen.push(pssMiB(program.process.pid!));
    xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
    xdotool('key', 'alt+F4');
    await waitFor(() => program.output.includes('settings window released'), 30_000);
    await sleep(60_000);
    released.push(pssMiB(program.process.pid!));
  } finally {
    await program.stop();
  }
  report({
    runs: RUNS,
    'start-up to tray icon shown, warm, median ms': median(startup.slice(1).length ? startup.slice(1) : startup),
    'start-up to tray icon shown, first run ms': startup[0],
    'PSS whole tree, --minimized, 20 s idle, median MiB': median(idle),
    'PSS whole tree, settings window open, MiB': settingsOpen[0],
    'PSS whole tree, 60 s after the settings window was released, MiB': released[0],
  });
});

test('the settings window from cold: a second launch while no view host runs, until the page is painted', async () => {
  test.setTimeout(RUNS * 60_000 + 60_000);
  // Let go quickly when closed, so that every run starts without a view host.
  const env = { TIRVEL_E2E_SETTINGS_RELEASE_MS: '500', TIRVEL_E2E_VIEW_LINGER_MS: '500' };
  const program = await Program.launch({ args: ['--minimized'], commands: false, debugging: false, env });
  // A point of the page's own background (light theme, #F5F6F8) inside the centred window, left of its cards (the
  // window shows it from its first frame), and one of its "+ New" button (#3B6CEA), there once the page is drawn.
  const watch = new PixelWatch([[385, 450], [1082, 262]]);
  const isPage = ([r, g, b]: [number, number, number]) => r === 245 && g === 246 && b === 248;
  const isButton = ([r, g, b]: [number, number, number]) => r === 59 && g === 108 && b === 234;
  const mapped: number[] = [], painted: number[] = [], drawn: number[] = [];
  try {
    await waitFor(trayIconShown, 30_000);
    for (let run = 0; run < RUNS; run++) {
      await waitFor(() => program.descendants().length === 0, 30_000);
      const launched = Date.now();
      const second = await Program.launch({ home: program.home, commands: false, debugging: false });
      await second.exit;
      await waitFor(() => visibleWindows('Tirvel').length === 1, 30_000);
      mapped.push(Date.now() - launched);
      await waitFor(() => watch.firstSeen(0, launched, isPage) !== undefined, 30_000);
      painted.push(watch.firstSeen(0, launched, isPage)! - launched);
      await waitFor(() => watch.firstSeen(1, launched, isButton) !== undefined, 30_000);
      drawn.push(watch.firstSeen(1, launched, isButton)! - launched);
      xdotool('windowactivate', '--sync', visibleWindows('Tirvel')[0]);
      xdotool('key', 'alt+F4');
      await waitFor(() => visibleWindows('Tirvel').length === 0);
    }
  } finally {
    watch.stop();
    await program.stop();
  }
  report({
    'settings window from cold, mapped, median ms (seen within 100 ms)': median(mapped),
    'settings window from cold, its background painted, median ms': median(painted),
    'worst painted ms': sorted(painted).at(-1),
    'settings window from cold, the page drawn (its "+ New" button), median ms': median(drawn),
    'worst drawn ms': sorted(drawn).at(-1),
  });
});

/** Due second → glow visible: a pixel at the glow's edge, read from the X server every 2 ms. */
async function dueToVisible(firings: number, env: Record<string, string>): Promise<number[]> {
  const home = await preparedHome(`
    INSERT INTO glow_styles (edges, color, opacity, fade_in_ms, fade_out_ms) VALUES ('["left"]', '#FF0000', 1, 0, 0);
    INSERT INTO reminders (name, cron_expr, glow_style_id, timeout_seconds, created_at, updated_at)
      VALUES ('Bench', '* * * * *', last_insert_rowid(), 5, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');`);
  const program = await Program.launch({ args: ['--minimized'], home, commands: false, debugging: false, env });
  const watch = spawn(watcher, ['2', '450', '2'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const changes: [number, string][] = [];
  createInterface({ input: watch.stdout! }).on('line', (line) => {
    const [ms, colour] = line.split(' ');
    changes.push([Number(ms), colour]);
  });
  const delays: number[] = [];
  try {
    for (let seen = 0; delays.length < firings && seen < firings + 3; seen++) {
      const due = Math.ceil(Date.now() / 60_000) * 60_000 + (Date.now() % 60_000 > 58_000 ? 60_000 : 0);
      await sleep(due - Date.now() + 3000);
      const before = changes.filter(([t]) => t < due).at(-1)?.[1];
      const shown = changes.find(([t, colour]) => t >= due && colour !== before && Number.parseInt(colour.slice(0, 2), 16) > 150);
      if (shown) delays.push(shown[0] - due);
      await sleep(4000); // the glow times out after 5 s
    }
  } finally {
    watch.kill();
    await program.stop();
  }
  return delays;
}

test('a due reminder: from its due second to its glow on screen', async () => {
  test.setTimeout((FIRINGS + COLD_FIRINGS + 8) * 65_000);
  const prepared = await dueToVisible(FIRINGS, {});
  // Without preparing, and with a short linger so that every firing starts its view host as well.
  const cold = COLD_FIRINGS > 0 ? await dueToVisible(COLD_FIRINGS, { TIRVEL_E2E_PREWARM_S: '0', TIRVEL_E2E_VIEW_LINGER_MS: '10000' }) : [];
  const figures = (delays: number[]) => ({ firings: delays.length, median_ms: median(delays), p95_ms: p95(delays), worst_ms: sorted(delays).at(-1) });
  report({
    'due second to glow visible, prepared': figures(prepared),
    ...(cold.length ? { 'due second to glow visible, cold (no preparing, host started per firing)': figures(cold) } : {}),
  });
});

/**
 * A reminder due every minute, the default glow (the top edge, 250 ms fade-in) gone after 3 s: the tree's peak PSS
 * while the first glow is on screen, by process, and the tree's CPU per minute over `minutes` cycles — counted by
 * their firings, so that a build that loses a glow is measured all the same — and, with `rest`, its PSS once no view
 * host runs.
 */
async function everyMinute(minutes: number, env: Record<string, string>, rest = false) {
  const home = await preparedHome(`
    INSERT INTO reminders (name, cron_expr, glow_style_id, timeout_seconds, created_at, updated_at)
      VALUES ('Bench', '* * * * *', 1, 3, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');`);
  const program = await Program.launch({ args: ['--minimized'], home, commands: false, debugging: false, env });
  const count = (where: string) => Number(program.sql(`SELECT COUNT(*) FROM firings ${where}`));
  const pid = program.process.pid!;
  try {
    // The first glow starts the web engine whatever happens next; from the next minute's firing on, a minute is a
    // cycle.
    await waitFor(() => count('WHERE shown_at IS NOT NULL') >= 1, 130_000);
    let peak = 0, byKind = {};
    for (const end = Date.now() + 3000; Date.now() < end; await sleep(200)) {
      const now = pssMiB(pid);
      if (now > peak) [peak, byKind] = [now, pssByKind(pid)];
    }
    const first = count('') + 1;
    await waitFor(() => count('') >= first, 80_000);
    const before = cpuMs(pid), shownBefore = count('WHERE shown_at IS NOT NULL');
    await waitFor(() => count('') >= first + minutes, (minutes + 1) * 65_000);
    const cpuPerMinute = Math.round((cpuMs(pid) - before) / minutes);
    const shown = count('WHERE shown_at IS NOT NULL') - shownBefore;
    const resting = !rest ? undefined : (await waitFor(() => program.descendants().length === 0, 50_000)) ? pssMiB(pid) : 'a view host still runs';
    return { peak, byKind, cpuPerMinute, shown, resting };
  } finally {
    await program.stop();
  }
}

test('a reminder due every minute: the tree\'s memory while its glow is on screen, and its CPU per minute', async () => {
  const MINUTES = Number(process.env.BENCH_MINUTES ?? 3);
  test.setTimeout((MINUTES + 5) * 65_000);
  // The view host stays between glows a minute apart.
  const kept = await everyMinute(MINUTES, {});
  report({
    'PSS whole tree, peak while one glow is on screen, MiB': kept.peak,
    'the same, by process, MiB': kept.byKind,
    [`CPU of the whole tree per minute, a glow every minute (${MINUTES} minutes), ms`]: kept.cpuPerMinute,
    [`glows shown in those ${MINUTES} minutes`]: kept.shown,
  });
});

test('a glow whose view host is started for it, as for a reminder due every 5 or 20 minutes', async () => {
  const MINUTES = Number(process.env.BENCH_MINUTES ?? 3);
  test.setTimeout((MINUTES + 5) * 65_000);
  // A short linger ends the host between glows, as the default one does between glows 5 or more minutes apart.
  const started = await everyMinute(MINUTES, { TIRVEL_E2E_VIEW_LINGER_MS: '10000' }, true);
  report({
    [`CPU of the whole tree per glow, its view host started and ended with it (${MINUTES} glows), ms`]: started.cpuPerMinute,
    'PSS whole tree once that host has ended, MiB': started.resting,
    [`glows shown of those ${MINUTES}`]: started.shown,
  });
});

test('an idle minute with 20 enabled reminders', async () => {
  test.setTimeout(150_000);
  const inserts = Array.from({ length: 20 }, (_, i) =>
    // Due once a year, so that nothing fires during the minute.
    `INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) VALUES ('R${i}', '${i} 3 1 1 *', 1, 'x', 'x');`,
  ).join('\n');
  const program = await Program.launch({ args: ['--minimized'], home: await preparedHome(inserts), commands: false, debugging: false });
  try {
    await sleep(5000);
    const before = cpuMs(program.process.pid!);
    await sleep(60_000);
    report({ 'CPU of the whole tree in an idle minute, 20 reminders, ms': cpuMs(program.process.pid!) - before });
  } finally {
    await program.stop();
  }
});

test('the resident process after many glows', async () => {
  test.setTimeout(600_000);
  // Glows are driven through the settings page; only the resident process (no debugging port there) is measured.
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const cycle = async () => {
      const [firing, reminder] = recordFiring(program, { edges: ['top'], color: '#8AB4F8', opacity: 0.6 });
      await program.invoke('e2e_spawn_for_firing', { firing, reminder });
      await program.invoke('dismiss_current');
    };
    for (let i = 0; i < 10; i++) await cycle();
    await sleep(3000);
    const after10 = pssMiB(program.process.pid!, false);
    for (let i = 10; i < 200; i++) await cycle();
    await sleep(3000);
    const after200 = pssMiB(program.process.pid!, false);
    report({
      'PSS of the resident process after 10 glows, MiB': after10,
      'after 200 glows, MiB': after200,
      ratio: Number((after200 / after10).toFixed(3)),
    });
  } finally {
    await program.stop();
  }
});
