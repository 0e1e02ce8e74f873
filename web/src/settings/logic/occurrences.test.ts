import { describe, expect, it } from 'vitest';
import { zoneLabel } from './occurrences';

describe('the time-zone choice', () => {
  it('labels the zone choice', () => {
    expect(zoneLabel(null)).toBe('UTC');
    expect(zoneLabel('Europe/Berlin')).toBe('Local time (Europe/Berlin)');
  });
});
