// Keyboard shortcuts: from a key press to an accelerator text, and from an accelerator text to what a person reads.

export const defaultShortcut = 'CommandOrControl+Shift+D';

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** What a key press means while recording. */
export type Capture = { kind: 'wait' } | { kind: 'combination'; accelerator: string } | { kind: 'unmappable' };

const modifierCode = /^(Shift|Control|Alt|Meta|OS)(Left|Right)?$/;
const kept = new Set([
  'Space', 'Enter', 'Tab', 'Escape', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown', 'Minus',
  'Equal', 'BracketLeft', 'BracketRight', 'Semicolon', 'Quote', 'Backquote', 'Comma', 'Period', 'Slash', 'Backslash',
]);

/** The accelerator's name for a physical key code, or null when it has none. */
export function keyName(code: string): string | null {
  let m: RegExpExecArray | null;
  if ((m = /^Key([A-Z])$/.exec(code))) return m[1];
  if ((m = /^Digit([0-9])$/.exec(code))) return m[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if ((m = /^Arrow(Up|Down|Left|Right)$/.exec(code))) return m[1];
  return kept.has(code) ? code : null;
}

/** Turns a key press into a combination; a modifier alone, or a key without modifiers, keeps waiting. */
export function capture(press: KeyPress, mac: boolean): Capture {
  if (!press.code || modifierCode.test(press.code)) return { kind: 'wait' };
  const key = keyName(press.code);
  if (key === null) return { kind: 'unmappable' };
  const modifiers: string[] = [];
  if (mac ? press.metaKey : press.ctrlKey) modifiers.push('CommandOrControl');
  if (!mac && press.metaKey) modifiers.push('Super');
  if (mac && press.ctrlKey) modifiers.push('Control');
  if (press.altKey) modifiers.push('Alt');
  if (press.shiftKey) modifiers.push('Shift');
  if (modifiers.length === 0) return { kind: 'wait' };
  return { kind: 'combination', accelerator: [...modifiers, key].join('+') };
}

const shown: Record<string, [string, string]> = {
  CommandOrControl: ['Ctrl', '⌘'],
  CmdOrCtrl: ['Ctrl', '⌘'],
  Shift: ['Shift', '⇧'],
  Alt: ['Alt', '⌥'],
  Option: ['Alt', '⌥'],
  Control: ['Ctrl', '⌃'],
  Ctrl: ['Ctrl', '⌃'],
  Super: ['Win', '⌘'],
  Meta: ['Win', '⌘'],
  Cmd: ['Win', '⌘'],
};

/** "CommandOrControl+Shift+D" as "Ctrl + Shift + D" (or "⌘ ⇧ D" on a Mac). */
export function readable(accelerator: string, mac: boolean): string {
  return accelerator
    .split('+')
    .map((part) => (Object.hasOwn(shown, part) ? shown[part][mac ? 1 : 0] : part))
    .join(mac ? ' ' : ' + ');
}

/** Whether the navigator's platform text names an Apple system. */
export function isMacLike(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}
