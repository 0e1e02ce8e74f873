import { describe, expect, it } from 'vitest';
import type { NowState } from '../../lib/commands';
import { nowLines, trayNote } from './now';

const quietState: NowState = {
  glow: null,
  glows: 0,
  paused: 'no',
  paused_until: null,
  quiet_until: null,
  held: null,
  snoozed: [],
  tray: 'shown',
};

describe('the now strip', () => {
  it.each<[string, Partial<NowState>, [string, string, string[]][]]>([
    ['nothing going on', {}, [['idle', 'Reminders are on.', ['pause_hour', 'quiet_hour']]]],
    [
      'a glow on screen, and another',
      { glow: { firing_id: 4, name: 'Tea' }, glows: 2 },
      [['glow', '“Tea” is glowing (and 1 more).', ['dismiss', 'snooze']]],
    ],
    [
      'paused for a while, as the program writes the time',
      { paused: 'until', paused_until: 'Fri 8 May, 09:05' },
      [['paused', 'Reminders are paused until Fri 8 May, 09:05.', ['resume']]],
    ],
    ['paused until resumed', { paused: 'until_resumed' }, [['paused', 'Reminders are paused until resumed.', ['resume']]]],
    [
      'quiet, held and snoozed at once, most pressing first',
      { quiet_until: '17:20', held: { count: 2, reason: 'full-screen window' }, snoozed: [{ name: 'Tea', due: '15:30' }] },
      [
        ['held', 'Holding 2 reminders: full-screen window.', []],
        ['quiet', 'Quiet until 17:20: glows come without sound or notification.', ['sound_on']],
        ['snoozed', '“Tea” is snoozed until 15:30.', []],
      ],
    ],
    ['one held', { held: { count: 1, reason: 'away' } }, [['held', 'Holding 1 reminder: away.', []]]],
  ])('%s', (_, change, expected) => {
    expect(nowLines({ ...quietState, ...change }).map((l) => [l.kind, l.text, l.actions])).toEqual(expected);
  });

  it('names the tray only when the desktop shows none, and GNOME its extension', () => {
    expect(trayNote('shown')).toBeNull();
    expect(trayNote('none')).toBe('This desktop shows no tray icon for Tirvel: what its menu does is here.');
    expect(trayNote('none_gnome')).toContain('AppIndicator extension');
  });
});
