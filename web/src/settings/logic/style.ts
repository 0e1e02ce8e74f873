import type { Edge } from '../../lib/commands';

const EDGES: readonly Edge[] = ['top', 'right', 'bottom', 'left'];

/** The edges of a stored style (JSON text): known names only, each once, in stored order. */
export function edgesOf(text: string): Edge[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: Edge[] = [];
  for (const e of parsed) {
    if (EDGES.includes(e as Edge) && !out.includes(e as Edge)) out.push(e as Edge);
  }
  return out;
}
