import { describe, expect, it } from 'vitest';
import { calmed, readParams, showsName } from './params';

describe('readParams', () => {
  it('gives every default for an empty query', () => {
    expect(readParams('')).toEqual({
      color: '#8AB4F8',
      size: 120,
      opacity: 0.6,
      pulse: false,
      pulseMs: 1800,
      edges: [],
      fadeInMs: 250,
      fadeOutMs: 250,
      effect: 'none',
      name: '',
      namePosition: 'off',
      nameColor: null,
      prepared: false,
      inPlace: false,
      sound: false,
    });
  });

  it('reads what the program writes', () => {
    const p = readParams(
      '?color=%23FF0000&size=80&opacity=0.050&edges=%5B%22left%22%2C%22top%22%5D&pulse=1&pulse_ms=900&' +
        'fade_in_ms=100&fade_out_ms=0&effect=sparkle&name=Tea+%26+caf%C3%A9&name_position=ribbon&name_color=%23fff',
    );
    expect(p).toEqual({
      color: '#FF0000',
      size: 80,
      opacity: 0.05,
      pulse: true,
      pulseMs: 900,
      edges: ['left', 'top'],
      fadeInMs: 100,
      fadeOutMs: 0,
      effect: 'sparkle',
      name: 'Tea & café',
      namePosition: 'ribbon',
      nameColor: '#fff',
      prepared: false,
      inPlace: false,
      sound: false,
    });
  });

  it.each([
    ['edges=not+json', ['top']],
    ['edges=', []],
    ['edges=%5B%5D', []],
    ['edges=%7B%22top%22%3A1%7D', []],
    ['edges=%5B%22top%22%2C3%5D', []],
    ['edges=%5B%22top%22%2C%22top%22%2C%22middle%22%5D', ['top', 'top', 'middle']],
  ])('edges %s', (query, edges) => {
    expect(readParams(query).edges).toEqual(edges);
  });

  it.each([
    ['pulse=true', 'pulse', false],
    ['pulse=1', 'pulse', true],
    ['effect=SLIDE', 'effect', 'none'],
    ['effect=dissolve', 'effect', 'dissolve'],
    ['name_position=bottom', 'namePosition', 'off'],
    ['name_color=', 'nameColor', null],
    ['color=', 'color', ''],
    ['size=abc', 'size', NaN],
    ['size=', 'size', 0],
    ['prepared=1', 'prepared', true],
    ['prepared=true', 'prepared', false],
    ['prepared=in-place', 'prepared', true],
    ['prepared=in-place', 'inPlace', true],
    ['prepared=1', 'inPlace', false],
    ['sound=1', 'sound', true],
    ['sound=true', 'sound', false],
  ] as const)('%s', (query, key, value) => {
    expect(readParams(query)[key]).toEqual(value);
  });

  it('shows the name only with a position and a text', () => {
    expect(showsName(readParams('name=x&name_position=corner-tl'))).toBe(true);
    expect(showsName(readParams('name=&name_position=corner-tl'))).toBe(false);
    expect(showsName(readParams('name=x&name_position=off'))).toBe(false);
  });
});

describe('calmed', () => {
  it('drops the pulse and the effect and shortens long fades only', () => {
    const lively = readParams('?pulse=1&pulse_ms=900&effect=sparkle&fade_in_ms=400&fade_out_ms=60&color=%23112233');
    const calm = calmed(lively);
    expect(calm).toEqual({ ...lively, pulse: false, effect: 'none', fadeInMs: 100, fadeOutMs: 60 });
    expect(calmed(calm)).toEqual(calm);
  });
});
