import { describe, expect, it } from 'vitest';
import { describeOccurrence, zoneLabel } from './occurrences';

describe('a due instant on the page', () => {
  it.each([
    // Berlin in winter (+1) and in summer (+2); the UTC side names its weekday only when its day is another.
    ['2026-12-15T09:00:00+00:00', 'Europe/Berlin', 'Tue 15 Dec, 10:00', '09:00 UTC'],
    ['2026-07-10T07:00:00+00:00', 'Europe/Berlin', 'Fri 10 Jul, 09:00', '07:00 UTC'],
    ['2026-12-15T23:30:00+00:00', 'Europe/Berlin', 'Wed 16 Dec, 00:30', 'Tue 23:30 UTC'],
    ['2026-12-15T02:00:00+00:00', 'America/New_York', 'Mon 14 Dec, 21:00', 'Tue 02:00 UTC'],
    ['2026-12-15T09:00:00+00:00', 'UTC', 'Tue 15 Dec, 09:00', '09:00 UTC'],
  ])('%s in %s reads %s, %s', (iso, zone, local, utc) => {
    expect(describeOccurrence(iso, zone)).toEqual({ local, utc });
  });

  it('labels the zone choice', () => {
    expect(zoneLabel(null)).toBe('UTC');
    expect(zoneLabel('Europe/Berlin')).toBe('Local time (Europe/Berlin)');
  });
});
