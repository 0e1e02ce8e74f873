// The Stats section's figures.

export interface HistoryRow {
  date: string;
  completed_count: number;
}

export interface Day {
  date: string;
  count: number;
}

function utcDate(t: Date): string {
  return t.toISOString().slice(0, 10);
}

/** The 14 days ending today (UTC), oldest first; days without a row count 0. */
export function buildHistory(rows: HistoryRow[], today: Date, days = 14): Day[] {
  const counts = new Map(rows.map((r) => [r.date, r.completed_count]));
  const result: Day[] = [];
  for (let i = days - 1; i >= 0; i--) {
    const date = utcDate(new Date(today.getTime() - i * 86_400_000));
    result.push({ date, count: counts.get(date) ?? 0 });
  }
  return result;
}

/** Each bar's height in percent of the chart: its count over the largest of 1 and all counts. */
export function barHeights(days: Day[]): number[] {
  const max = Math.max(1, ...days.map((d) => d.count));
  return days.map((d) => (d.count / max) * 100);
}

/** 1234.5 ms as "1.2s". */
export function formatAverage(ms: number): string {
  return `${(ms / 1000).toFixed(1)}s`;
}

/** Milliseconds from `now` to the next UTC midnight, when "Today" becomes another day. */
export function msUntilNextUtcDay(now: Date): number {
  const next = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + 1);
  return next - now.getTime();
}
