// The time-zone choice as the page names it. (Due times are written by the host: the page never formats them.)

/** The label of the time-zone choice for a zone name: UTC, or local time with the zone's name. */
export function zoneLabel(zone: string | null): string {
  return zone === null ? 'UTC' : `Local time (${zone})`;
}
