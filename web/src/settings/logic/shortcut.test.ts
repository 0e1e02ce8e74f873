import { describe, expect, it } from 'vitest';
import { capture, isMacLike, readable, type KeyPress } from './shortcut';

const press = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('a key press while recording', () => {
  it.each([
    ['Control+Shift+K', press('KeyK', { ctrlKey: true, shiftKey: true }), false, 'CommandOrControl+Shift+K'],
    ['with the Windows key', press('KeyK', { ctrlKey: true, metaKey: true, shiftKey: true }), false, 'CommandOrControl+Super+Shift+K'],
    ['Shift+Escape', press('Escape', { shiftKey: true }), false, 'Shift+Escape'],
    ['Alt+F13', press('F13', { altKey: true }), false, 'Alt+F13'],
    ['Ctrl+Digit5', press('Digit5', { ctrlKey: true }), false, 'CommandOrControl+5'],
    ['Ctrl+ArrowUp', press('ArrowUp', { ctrlKey: true }), false, 'CommandOrControl+Up'],
    ['Ctrl+Backquote', press('Backquote', { ctrlKey: true }), false, 'CommandOrControl+Backquote'],
    ['Mac: Cmd+Shift+K', press('KeyK', { metaKey: true, shiftKey: true }), true, 'CommandOrControl+Shift+K'],
    ['Mac: Control+Option+K', press('KeyK', { ctrlKey: true, altKey: true }), true, 'Control+Alt+K'],
  ])('%s', (_, keys, mac, accelerator) => {
    expect(capture(keys, mac)).toEqual({ kind: 'combination', accelerator });
  });

  it.each([
    ['K alone', press('KeyK')],
    ['Shift alone', press('ShiftLeft', { shiftKey: true })],
    ['Control alone', press('ControlRight', { ctrlKey: true })],
    ['the Windows key alone', press('OS', { metaKey: true })],
    ['Escape alone', press('Escape')],
    ['no code', press('')],
  ])('%s keeps waiting', (_, keys) => {
    expect(capture(keys, false)).toEqual({ kind: 'wait' });
  });

  it.each([
    ['a keypad key', press('Numpad5')],
    ['a keypad key with modifiers', press('Numpad5', { ctrlKey: true, shiftKey: true })],
    ['F25', press('F25', { ctrlKey: true })],
    ['an unknown code', press('IntlRo', { altKey: true })],
  ])('%s cannot be mapped', (_, keys) => {
    expect(capture(keys, false)).toEqual({ kind: 'unmappable' });
  });
});

describe('readable shortcuts', () => {
  it.each([
    ['CommandOrControl+Shift+K', 'Ctrl + Shift + K', '⌘ ⇧ K'],
    ['CommandOrControl+Alt+F13', 'Ctrl + Alt + F13', '⌘ ⌥ F13'],
    ['CmdOrCtrl+Option+Control+Ctrl+A', 'Ctrl + Alt + Ctrl + Ctrl + A', '⌘ ⌥ ⌃ ⌃ A'],
    ['Super+Meta+Cmd+Space', 'Win + Win + Win + Space', '⌘ ⌘ ⌘ Space'],
    ['constructor+toString', 'constructor + toString', 'constructor toString'],
  ])('%s', (accelerator, other, mac) => {
    expect(readable(accelerator, false)).toBe(other);
    expect(readable(accelerator, true)).toBe(mac);
  });

  it('tells Apple platforms apart', () => {
    expect(['MacIntel', 'iPhone', 'iPad', 'Linux x86_64', 'Win32'].map(isMacLike)).toEqual([true, true, true, false, false]);
  });
});
