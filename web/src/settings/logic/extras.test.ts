import { describe, expect, it } from 'vitest';
import { extrasText } from './extras';

describe('extrasText', () => {
  it.each([
    [false, false, null],
    [true, false, 'With sound'],
    [false, true, 'With notification'],
    [true, true, 'With sound and notification'],
  ])('sound %s, notification %s: %s', (play_sound, send_notification, text) => {
    expect(extrasText({ play_sound, send_notification })).toBe(text);
  });
});
