import { test } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { recordFiring } from '../support/fixtures';
import { Program } from '../support/program';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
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
      const painted = await overlay.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const find = () => performance.getEntriesByName('first-paint')[0];
            const done = () => resolve(performance.timeOrigin + find().startTime);
            if (find()) return done();
            new PerformanceObserver(() => find() && done()).observe({ type: 'paint', buffered: true });
          }),
      );
      firstFrame.push(painted - started_ms);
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
