import { test } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { recordFiring } from '../support/fixtures';
import { Program } from '../support/program';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const FIRINGS = Number(process.env.BENCH_FIRINGS ?? 10);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The process and every descendant (the web engine's helper processes).
function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // the process ended meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

// CPU time (user + system) of the whole tree, seconds.
function cpuSeconds(root: number): number {
  let ticks = 0;
  for (const pid of processTree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // gone
    }
  }
  return ticks / 100; // USER_HZ
}

// The first painted frame of a page, in milliseconds since 1970.
function firstPaint(page: import('@playwright/test').Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const find = () => performance.getEntriesByName('first-paint')[0];
        const done = () => resolve(performance.timeOrigin + find().startTime);
        if (find()) return done();
        new PerformanceObserver(() => find() && done()).observe({ type: 'paint', buffered: true });
      }),
  );
}

// Proportional set size of the whole tree, MiB.
function pssMiB(root: number): number {
  let kib = 0;
  for (const pid of processTree(root)) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // gone
    }
  }
  return kib / 1024;
}

test('the program: start-up, memory idle and with a glow, due firing to first painted frame', async () => {
  const startup: number[] = [], idle: number[] = [], glowing: number[] = [], firstFrame: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const launched = Date.now();
    const program = await Program.launch({ args: ['--minimized'] });
    try {
      const page = await program.settings();
      await page.waitForLoadState('load');
      const loaded = await page.evaluate(() => performance.timeOrigin + performance.timing.loadEventEnd - performance.timeOrigin);
      startup.push(loaded - launched);

      await sleep(5000);
      idle.push(pssMiB(program.process.pid!));

      const [firing, reminder] = recordFiring(program, { edges: ['top', 'bottom', 'left', 'right'], color: '#8AB4F8', opacity: 0.6 });
      const { started_ms } = await program.invoke<{ started_ms: number }>('e2e_spawn_for_firing', { firing, reminder });
      const overlay = await program.page('tirvel://app/overlay/');
      firstFrame.push((await firstPaint(overlay)) - started_ms);
      await sleep(2000);
      glowing.push(pssMiB(program.process.pid!));
    } finally {
      await program.stop();
    }
  }
  const report = {
    runs: RUNS,
    startup_to_settings_page_loaded_ms: median(startup),
    pss_idle_minimized_mib: Math.round(median(idle)),
    pss_one_fullscreen_glow_mib: Math.round(median(glowing)),
    spawn_to_first_painted_frame_ms: median(firstFrame),
  };
  console.log(`bench: ${JSON.stringify(report)}`);
});

test('a due reminder: from its due second to the first painted frame of its glow', async () => {
  test.setTimeout((FIRINGS + 2) * 70_000);
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const context = (await program.connect()).contexts()[0];
    const style = { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.6, fade_in_ms: 0, fade_out_ms: 0 };
    await program.invoke('create_reminder', { new: { name: 'Bench', cron_expr: '* * * * *', glow_style: style } });
    const delays: number[] = [];
    for (let i = 0; i < FIRINGS; i++) {
      const overlay = await context.waitForEvent('page', {
        predicate: (p) => p.url().startsWith('tirvel://app/overlay/'),
        timeout: 75_000,
      });
      const painted = await firstPaint(overlay);
      const firedAt = Date.parse(program.sql('SELECT fired_at FROM firings ORDER BY id DESC LIMIT 1'));
      const due = Math.floor(firedAt / 60_000) * 60_000;
      delays.push(painted - due);
      await program.invoke('dismiss_current');
    }
    const sorted = [...delays].sort((a, b) => a - b);
    console.log(`bench: ${JSON.stringify({ firings: FIRINGS, due_to_first_painted_frame_ms: { median: median(delays), worst: sorted[sorted.length - 1] } })}`);
  } finally {
    await program.stop();
  }
});

test('an idle minute with 20 enabled reminders', async () => {
  test.setTimeout(120_000);
  const program = await Program.launch({ args: ['--minimized'] });
  try {
    await program.settings();
    const style = { edges: ['top'], size_px: 80, color: '#8AB4F8', opacity: 0.6 };
    for (let i = 0; i < 20; i++) {
      // Due once a year, so that nothing fires during the minute.
      await program.invoke('create_reminder', { new: { name: `R${i}`, cron_expr: `${i} 3 1 1 *`, glow_style: style } });
    }
    await sleep(5000);
    const before = cpuSeconds(program.process.pid!);
    await sleep(60_000);
    const used = cpuSeconds(program.process.pid!) - before;
    console.log(`bench: ${JSON.stringify({ idle_minute_cpu_seconds_20_reminders: Number(used.toFixed(2)) })}`);
  } finally {
    await program.stop();
  }
});
