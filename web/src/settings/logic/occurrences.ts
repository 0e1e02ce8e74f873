// How a due instant reads on the page: in the computer's own time, with UTC beside it.

export interface OccurrenceText {
  local: string; // "Tue 15 Dec, 10:00"
  utc: string; // "09:00 UTC", with the weekday when the UTC day is another ("Mon 23:00 UTC")
}

const dayOf = (d: Date, timeZone?: string) =>
  new Intl.DateTimeFormat('en-GB', { year: 'numeric', month: '2-digit', day: '2-digit', timeZone }).format(d);

/** `iso`: an RFC 3339 instant; `timeZone`: the zone to read it in (the computer's when left out). */
export function describeOccurrence(iso: string, timeZone?: string): OccurrenceText {
  const d = new Date(iso);
  const local = new Intl.DateTimeFormat('en-GB', {
    weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone,
  }).format(d);
  const otherDay = dayOf(d, timeZone) !== dayOf(d, 'UTC');
  const utc = new Intl.DateTimeFormat('en-GB', {
    ...(otherDay ? { weekday: 'short' } : {}), hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: 'UTC',
  }).format(d);
  return { local, utc: `${utc} UTC` };
}

/** The label of the time-zone choice for a zone name: UTC, or local time with the zone's name. */
export function zoneLabel(zone: string | null): string {
  return zone === null ? 'UTC' : `Local time (${zone})`;
}
