// Where and how often the reminder's name is written.

export const SCREEN_EDGES = ['top', 'bottom', 'left', 'right'] as const;
export type ScreenEdge = (typeof SCREEN_EDGES)[number];

const SEPARATOR = '  \u2022  ';

/** The name repeated along a ribbon: n = min(200, max(8, ceil(600 / L))), L the unit's length in UTF-16 units. */
export function ribbonText(name: string): string {
  const unit = name + SEPARATOR;
  return unit.repeat(ribbonRepetitions(name));
}

export function ribbonRepetitions(name: string): number {
  const length = (name + SEPARATOR).length;
  return Math.min(200, Math.max(8, Math.ceil(600 / length)));
}

/** One ribbon per screen edge named in `edges`, in their first order; other entries get none. */
export function ribbonEdges(edges: readonly string[]): ScreenEdge[] {
  const out: ScreenEdge[] = [];
  for (const e of edges) {
    if ((SCREEN_EDGES as readonly string[]).includes(e) && !out.includes(e as ScreenEdge)) out.push(e as ScreenEdge);
  }
  return out;
}

/** The edge whose centre carries the label: the first horizontal edge on a landscape window, else the first vertical. */
export function edgeCenterEdge(edges: readonly string[], width: number, height: number): string {
  if (edges.length === 0) return 'top';
  const h = edges.find((e) => e === 'top' || e === 'bottom');
  const v = edges.find((e) => e === 'left' || e === 'right');
  if (h && v) return width >= height ? h : v;
  return h ?? v ?? edges[0];
}
