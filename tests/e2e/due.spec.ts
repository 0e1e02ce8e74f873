import { expect, test } from './support/test';
import { PixelWatch, Program, cli, screenshot, waitFor, type Rgb } from './support/program';

// Glows whose windows are prepared only a moment before their due second (a reminder saved or resumed then, a
// program started then) appear at that second all the same, with the default 250 ms fade-in.
// What happens "a moment before" is read back from the program (the row's creation time, its log), not assumed from
// the test's own timing: each try learns how long an action takes to land and starts the next one that much earlier,
// and when something landed outside the last moments before the due second, the case is tried at the next one.
// When a glow appeared is read from the X server as it happens; the figure is reported, and a screenshot kept.

const isRed = ([r, g, b]: Rgb) => r > 150 && g < 90 && b < 90;
const isGreen = ([r, g, b]: Rgb) => g > 150 && r < 90 && b < 90;
const isBlue = ([r, g, b]: Rgb) => b > 150 && r < 90 && g < 90;
const isYellow = ([r, g, b]: Rgb) => r > 150 && g > 150 && b < 90;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const ATTEMPTS = 5;
/** Whether `landed` is inside the last one and a half seconds before `due`. */
const justBefore = (landed: number, due: number) => landed < due && landed > due - 1500;

/** The next whole minute at least `lead` ms away. */
function nextMinute(lead: number): number {
  const now = Date.now();
  let due = Math.ceil(now / 60_000) * 60_000;
  if (due - now < lead) due += 60_000;
  return due;
}

async function until(instant: number): Promise<void> {
  await sleep(Math.max(0, instant - Date.now()));
}

/** When the program logged a line containing `text` (the last such line), in ms since 1970. */
function loggedAt(program: Program, text: string): number {
  const line = program.output.split('\n').filter((l) => l.includes(text)).at(-1) ?? '';
  return Date.parse(line.split(' ')[0]);
}

function style(edge: string, color: string) {
  return { edges: [edge], size_px: 120, color, opacity: 1, fade_in_ms: 250, fade_out_ms: 100 };
}

/** Waits until each watched pixel has taken its colour at or after `due`; how long after `due` the last one did. */
async function onScreenAfter(due: number, name: string, watch: PixelWatch, seen: ((rgb: Rgb) => boolean)[]): Promise<number | undefined> {
  const last = () => {
    const times = seen.map((s, i) => watch.firstSeen(i, due, s));
    return times.every((t) => t !== undefined) ? Math.max(...(times as number[])) : undefined;
  };
  const found = await waitFor(() => last() !== undefined, 20_000);
  screenshot(name);
  const each = seen.map((s, i) => (watch.firstSeen(i, due, s) ?? NaN) - due);
  if (found) console.log(`${name}: on screen ${last()! - due} ms after the due second (each: ${each.join(', ')} ms)`);
  return found ? last()! - due : undefined;
}

const minuteOf = (instant: number) => new Date(instant).toISOString().slice(0, 16);

test('reminders saved 800, 400 and 150 ms before their due second all glow at that second', async ({}, testInfo) => {
  test.setTimeout(300_000);
  const program = await Program.launch({ args: ['--minimized'] });
  const watch = new PixelWatch([[2, 450], [800, 2], [1597, 450]]);
  try {
    await program.settings();
    const saves: [number, string, string][] = [
      [800, 'left', '#FF0000'],
      [400, 'top', '#00FF00'],
      [150, 'right', '#0000FF'],
    ];
    let due = 0;
    let lag = 0; // how long a save took to land, as last seen
    for (let attempt = 1; ; attempt++) {
      due = nextMinute(5000 + lag);
      const saved: Promise<unknown>[] = [];
      const sent: number[] = [];
      for (const [before, edge, color] of saves) {
        await until(due - before - lag);
        sent.push(Date.now());
        saved.push(
          program.invoke('create_reminder', {
            new: { name: `Saved ${before} ms before`, cron_expr: '* * * * *', timeout_seconds: null, glow_style: style(edge, color) },
          }),
        );
      }
      await Promise.all(saved);
      const landed = saves.map(([before]) => Date.parse(program.sql(`SELECT created_at FROM reminders WHERE name = 'Saved ${before} ms before'`)));
      if (landed.every((t) => justBefore(t, due))) break;
      // Outside the last moments before the due second: cleared, and tried at the next one, sent earlier.
      expect(attempt, `saves landed ${landed.map((t) => t - due)} ms from the due second`).toBeLessThan(ATTEMPTS);
      lag = Math.max(...landed.map((t, i) => t - sent[i]), 0);
      for (const id of program.sql('SELECT id FROM reminders').split('\n').filter(Boolean)) {
        await program.invoke('delete_reminder', { id: Number(id) });
      }
      while ((await program.invoke('dismiss_current')) !== null);
    }
    expect(await waitFor(() => program.sql(`SELECT COUNT(*) FROM firings WHERE fired_at LIKE '${minuteOf(due)}%'`) === '3', 20_000)).toBe(true);
    const late = await onScreenAfter(due, 'saved-late', watch, [isRed, isGreen, isBlue]);
    testInfo.annotations.push({ type: 'all three on screen after the due second (ms)', description: String(late) });
    expect(late).toBeDefined();
  } finally {
    watch.stop();
    await program.stop();
  }
});

test('a resume 300 ms before a due second, and a program started 3 s before one, show that second\'s glow', async ({}, testInfo) => {
  test.setTimeout(420_000);
  const watch = new PixelWatch([[800, 897]]);
  try {
    const program = await Program.launch({ args: ['--minimized'] });
    const home = program.home;
    try {
      await program.invoke('create_reminder', {
        new: { name: 'Stand up', cron_expr: '* * * * *', timeout_seconds: null, glow_style: style('bottom', '#FFFF00') },
      });
      let due = 0;
      let lag = 0; // how long a resume took to land, as last seen
      for (let attempt = 1; ; attempt++) {
        expect((await cli(home, ['--pause'])).code).toBe(0);
        expect(await waitFor(() => program.output.includes('scheduler: paused (indefinite)'))).toBe(true);
        due = nextMinute(5000 + lag);
        await until(due - 300 - lag);
        const sent = Date.now();
        expect((await cli(home, ['--resume'])).code).toBe(0);
        expect(await waitFor(() => loggedAt(program, 'scheduler: resumed') > due - 60_000)).toBe(true);
        const landed = loggedAt(program, 'scheduler: resumed');
        if (justBefore(landed, due)) break;
        expect(attempt, `the resume landed ${landed - due} ms from the due second`).toBeLessThan(ATTEMPTS);
        lag = Math.max(landed - sent, 0);
        while ((await program.invoke('dismiss_current')) !== null);
      }
      const resumed = await onScreenAfter(due, 'resumed-late', watch, [isYellow]);
      testInfo.annotations.push({ type: 'glow after a late resume, after the due second (ms)', description: String(resumed) });
      expect(resumed).toBeDefined();
      expect(program.sql(`SELECT COUNT(*) FROM firings WHERE fired_at LIKE '${minuteOf(due)}%'`)).toBe('1');
      expect(await program.invoke('dismiss_current')).not.toBeNull(); // the next glow is the cold start's own
    } finally {
      await program.stop({ keepHome: true });
    }

    // Nothing of the program runs now; it starts cold three seconds before the next due second.
    let lag = 0; // how long a start took to begin, as last seen
    for (let attempt = 1; ; attempt++) {
      const due = nextMinute(6000 + lag);
      await until(due - 3000 - lag);
      const sent = Date.now();
      const cold = await Program.launch({ args: ['--minimized'], home, commands: false });
      let done = false;
      try {
        expect(await waitFor(() => cold.output.includes('tirvel starting'))).toBe(true);
        const started = loggedAt(cold, 'tirvel starting');
        if (started < due - 1000) {
          const fired = () => cold.sql(`SELECT COUNT(*) FROM firings WHERE fired_at LIKE '${minuteOf(due)}%'`) === '1';
          expect(await waitFor(fired, 20_000)).toBe(true);
          const shown = await onScreenAfter(due, 'cold-start', watch, [isYellow]);
          testInfo.annotations.push({ type: 'glow after a cold start 3 s before, after the due second (ms)', description: String(shown) });
          expect(shown).toBeDefined();
          done = true;
          return;
        }
        expect(attempt, `the start began ${started - due} ms from the due second`).toBeLessThan(ATTEMPTS);
        lag = Math.max(started - sent, 0);
      } finally {
        await cold.stop({ keepHome: !done && attempt < ATTEMPTS });
      }
    }
  } finally {
    watch.stop();
  }
});
