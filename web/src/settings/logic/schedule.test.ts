import { describe, expect, it } from 'vitest';
import { produce, recognise, type Schedule } from './schedule';

describe('recognising a cron text', () => {
  it.each([
    ['*/05 * * * *', 'every', '*/5 * * * *'],
    ['*/15 * * * *', 'every', '*/15 * * * *'],
    ['*/0 * * * *', 'every', '*/1 * * * *'],
    ['30 7 * * *', 'daily', '30 7 * * *'],
    ['05 07 * * *', 'daily', '5 7 * * *'],
    ['0 9 * * 1-5', 'advanced', '0 9 * * 1-5'],
    ['*/15  * * * *', 'advanced', '*/15  * * * *'],
    [' */15 * * * *', 'advanced', ' */15 * * * *'],
    ['*/x * * * *', 'advanced', '*/x * * * *'],
    ['', 'advanced', ''],
  ])('%j opens as %s and normalises to %j', (cron, mode, normalised) => {
    const s = recognise(cron);
    expect(s.mode).toBe(mode);
    expect(produce(s)).toBe(normalised);
    expect(s.advanced).toBe(cron);
  });

  it('keeps the other fields at their defaults', () => {
    expect(recognise('30 7 * * *')).toEqual({ mode: 'daily', every: 15, hour: 7, minute: 30, advanced: '30 7 * * *' });
    expect(recognise('*/05 * * * *')).toEqual({ mode: 'every', every: 5, hour: 10, minute: 0, advanced: '*/05 * * * *' });
  });
});

describe('producing a cron text', () => {
  it('switches modes with each mode’s own values', () => {
    const s: Schedule = recognise('*/15 * * * *');
    expect(produce({ ...s, mode: 'daily' })).toBe('0 10 * * *');
    expect(produce({ ...s, mode: 'advanced' })).toBe('*/15 * * * *');
    expect(produce({ ...s, mode: 'advanced', advanced: '0 0 1 * *' })).toBe('0 0 1 * *');
  });

  it.each([
    [{ every: null }, '*/1 * * * *'],
    [{ every: 0 }, '*/1 * * * *'],
    [{ every: -3 }, '*/1 * * * *'],
    [{ every: 1440 }, '*/1440 * * * *'],
  ] as const)('every %j gives %s', (fields, cron) => {
    expect(produce({ ...recognise(''), mode: 'every', ...fields })).toBe(cron);
  });

  it('writes an emptied hour or minute as null, for the host to refuse', () => {
    expect(produce({ ...recognise('30 7 * * *'), hour: null })).toBe('30 null * * *');
    expect(produce({ ...recognise('30 7 * * *'), minute: null })).toBe('null 7 * * *');
    expect(produce({ ...recognise('30 7 * * *'), hour: 25 })).toBe('30 25 * * *');
  });
});
