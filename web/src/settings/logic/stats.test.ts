import { describe, expect, it } from 'vitest';
import { barHeights, buildHistory, formatAverage, msUntilNextUtcDay } from './stats';

const today = new Date('2026-03-01T23:30:00Z');

describe('the 14-day history', () => {
  it('has 14 days ending today in UTC, missing days empty', () => {
    const days = buildHistory(
      [
        { date: '2026-03-01', completed_count: 4 },
        { date: '2026-02-20', completed_count: 2 },
        { date: '2026-02-01', completed_count: 9 }, // older than 14 days
      ],
      today,
    );
    expect(days).toHaveLength(14);
    expect(days[0]).toEqual({ date: '2026-02-16', count: 0 });
    expect(days[4]).toEqual({ date: '2026-02-20', count: 2 });
    expect(days[13]).toEqual({ date: '2026-03-01', count: 4 });
    expect(days.map((d) => d.date)).toContain('2026-02-28');
    expect(barHeights(days)[13]).toBe(100);
    expect(barHeights(days)[4]).toBe(50);
  });

  it('with all counts zero every bar is empty', () => {
    const days = buildHistory([], today);
    expect(days.every((d) => d.count === 0)).toBe(true);
    expect(barHeights(days)).toEqual(new Array(14).fill(0));
  });
});

describe('the average time to dismiss', () => {
  it.each([
    [1234.5, '1.2s'],
    [0, '0.0s'],
    [59_950, '60.0s'],
    [1250, '1.3s'],
  ])('%d ms reads %s', (ms, text) => {
    expect(formatAverage(ms)).toBe(text);
  });
});

describe('the next UTC day', () => {
  it.each([
    ['2026-05-07T23:59:59.000Z', 1000],
    ['2026-05-07T00:00:00.000Z', 86_400_000],
    ['2026-12-31T12:00:00.000Z', 43_200_000],
    ['2028-02-28T23:00:00.000Z', 3_600_000],
  ])('after %s is %d ms away', (now, ms) => {
    expect(msUntilNextUtcDay(new Date(now))).toBe(ms);
  });
});
