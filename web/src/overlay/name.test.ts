import { describe, expect, it } from 'vitest';
import { edgeCenterEdge, ribbonEdges, ribbonRepetitions, ribbonText } from './name';

describe('ribbon', () => {
  it.each([
    ['Drink water', 38],
    ['x', 100],
    ['', 120],
    ['y'.repeat(300), 8],
    ['y'.repeat(1), 100],
  ])('repeats %j %i times', (name, n) => {
    expect(ribbonRepetitions(name)).toBe(n);
  });

  it('caps at 200 and counts UTF-16 units', () => {
    expect(ribbonRepetitions('')).toBe(120);
    expect(ribbonRepetitions('\u{1F4A7}')).toBe(86); // a two-unit emoji makes a 7-unit unit
    expect(ribbonText('ab')).toBe('ab  \u2022  '.repeat(86));
  });

  it('draws one ribbon per screen edge named', () => {
    expect(ribbonEdges(['left', 'top', 'left', 'middle'])).toEqual(['left', 'top']);
    expect(ribbonEdges([])).toEqual([]);
  });
});

describe('edgeCenterEdge', () => {
  it.each([
    [[], 1920, 1080, 'top'],
    [['left', 'top'], 1920, 1080, 'top'],
    [['left', 'top'], 1080, 1920, 'left'],
    [['bottom', 'right'], 1000, 1000, 'bottom'],
    [['right'], 1920, 1080, 'right'],
    [['bottom'], 1080, 1920, 'bottom'],
    [['middle', 'other'], 1920, 1080, 'middle'],
  ])('%j on %ix%i → %s', (edges, w, h, edge) => {
    expect(edgeCenterEdge(edges, w, h)).toBe(edge);
  });
});
