import { describe, expect, it } from 'vitest';
import { graceSeconds, secondsLeft } from './toast';

describe('the undo grace', () => {
  it.each([
    [15, 15],
    ['15', 15],
    [2.5, 2.5],
    [0, 10],
    [-3, 10],
    ['abc', 10],
    [null, 10],
    [undefined, 10],
    [Infinity, 10],
    ['', 10],
  ])('%j gives %d seconds', (stored, seconds) => {
    expect(graceSeconds(stored)).toBe(seconds);
  });

  it('counts whole seconds up and reaches 0 only at the deadline', () => {
    const deadline = 10_000;
    expect([0, 1, 999, 1000, 9000, 9999, 10_000, 10_050].map((now) => secondsLeft(deadline, now))).toEqual([10, 10, 10, 9, 1, 1, 0, -0]);
  });
});
