// The overlay page's parameters, read from its query string with a default for anything missing or invalid.

export const EFFECTS = ['none', 'flash', 'ripple', 'slide', 'dissolve', 'sparkle'] as const;
export type Effect = (typeof EFFECTS)[number];

export const NAME_POSITIONS = ['off', 'ribbon', 'corner-tl', 'corner-tr', 'corner-bl', 'corner-br', 'edge-center'] as const;
export type NamePosition = (typeof NAME_POSITIONS)[number];

export interface OverlayParams {
  color: string;
  size: number;
  opacity: number;
  pulse: boolean;
  pulseMs: number;
  edges: string[];
  fadeInMs: number;
  fadeOutMs: number;
  effect: Effect;
  name: string;
  namePosition: NamePosition;
  nameColor: string | null;
  /** Built ahead of its firing: the fade-in waits for the window to be shown. */
  prepared: boolean;
  /** Prepared in its place, above everything but drawing nothing until shown (a Wayland layer surface). */
  inPlace: boolean;
  /** The one window of a glow that plays its sound when it is shown. */
  sound: boolean;
}

function oneOf<T extends string>(allowed: readonly T[], value: string | null, fallback: T): T {
  return value !== null && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

// Present: the JSON array of edge names; unparsable: the top edge alone; anything but an array of texts: none.
function readEdges(value: string | null): string[] {
  if (value === null || value === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return ['top'];
  }
  return Array.isArray(parsed) && parsed.every((e) => typeof e === 'string') ? parsed : [];
}

/** Reads an application/x-www-form-urlencoded query ("?color=…&size=…"). Numbers are converted without checks. */
export function readParams(search: string): OverlayParams {
  const q = new URLSearchParams(search);
  const number = (key: string, fallback: number) => (q.has(key) ? Number(q.get(key)) : fallback);
  const nameColor = q.get('name_color');
  return {
    color: q.has('color') ? (q.get('color') as string) : '#8AB4F8',
    size: number('size', 120),
    opacity: number('opacity', 0.6),
    pulse: q.get('pulse') === '1',
    pulseMs: number('pulse_ms', 1800),
    edges: readEdges(q.get('edges')),
    fadeInMs: number('fade_in_ms', 250),
    fadeOutMs: number('fade_out_ms', 250),
    effect: oneOf(EFFECTS, q.get('effect'), 'none'),
    name: q.get('name') ?? '',
    namePosition: oneOf(NAME_POSITIONS, q.get('name_position'), 'off'),
    nameColor: nameColor ? nameColor : null,
    prepared: q.get('prepared') === '1' || q.get('prepared') === 'in-place',
    inPlace: q.get('prepared') === 'in-place',
    sound: q.get('sound') === '1',
  };
}

/** With reduced motion: no pulse, no completion effect, fades of at most 100 ms. */
export function calmed(p: OverlayParams): OverlayParams {
  return { ...p, pulse: false, effect: 'none', fadeInMs: Math.min(p.fadeInMs, 100), fadeOutMs: Math.min(p.fadeOutMs, 100) };
}

/** The name is drawn when it has a position and is not empty. */
export function showsName(p: OverlayParams): boolean {
  return p.namePosition !== 'off' && p.name !== '';
}
