import type { Program } from './program';

/** Inserts a reminder with its own style (pulsing when asked) and one firing of it, as the scheduler records one;
 *  [firing, reminder]. */
export function recordFiring(program: Program, style: { edges: string[]; color: string; opacity: number; fade_in_ms?: number; pulse?: boolean }): [number, number] {
  const [firing, reminder] = program
    .sql(
      `INSERT INTO glow_styles (edges, color, opacity, fade_in_ms, fade_out_ms, pulse)
         VALUES ('${JSON.stringify(style.edges)}', '${style.color}', ${style.opacity}, ${style.fade_in_ms ?? 0}, 100, ${style.pulse ? 1 : 0});
       INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at)
         VALUES ('Stretch', '0 * * * *', last_insert_rowid(), '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00');
       INSERT INTO firings (reminder_id, fired_at) VALUES (last_insert_rowid(), '2026-01-01T00:00:00+00:00');
       SELECT id, reminder_id FROM firings ORDER BY id DESC LIMIT 1;`,
    )
    .split('|')
    .map(Number);
  return [firing, reminder];
}
