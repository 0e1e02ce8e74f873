import type { NowState } from '../../lib/commands';

/** What a button of the "now" strip does. */
export type NowAction = 'dismiss' | 'snooze' | 'resume' | 'sound_on' | 'pause_hour' | 'quiet_hour';

export interface NowLine {
  kind: 'glow' | 'paused' | 'quiet' | 'held' | 'snoozed' | 'idle';
  text: string;
  actions: NowAction[];
}

export const actionLabels: Record<NowAction, string> = {
  dismiss: 'Dismiss',
  snooze: 'Snooze 10 minutes',
  resume: 'Resume',
  sound_on: 'Sound back on',
  pause_hour: 'Pause 1 hour',
  quiet_hour: 'Quiet 1 hour',
};

/** The strip's lines for a state, most pressing first; the times are the program's own words. */
export function nowLines(state: NowState): NowLine[] {
  const lines: NowLine[] = [];
  if (state.glow) {
    const more = state.glows > 1 ? ` (and ${state.glows - 1} more)` : '';
    lines.push({ kind: 'glow', text: `“${state.glow.name}” is glowing${more}.`, actions: ['dismiss', 'snooze'] });
  }
  if (state.held) {
    const what = state.held.count === 1 ? '1 reminder' : `${state.held.count} reminders`;
    lines.push({ kind: 'held', text: `Holding ${what}: ${state.held.reason}.`, actions: [] });
  }
  if (state.paused === 'until_resumed') {
    lines.push({ kind: 'paused', text: 'Reminders are paused until resumed.', actions: ['resume'] });
  } else if (state.paused === 'until' && state.paused_until) {
    lines.push({ kind: 'paused', text: `Reminders are paused until ${state.paused_until}.`, actions: ['resume'] });
  }
  if (state.quiet_until) {
    lines.push({
      kind: 'quiet',
      text: `Quiet until ${state.quiet_until}: glows come without sound or notification.`,
      actions: ['sound_on'],
    });
  }
  for (const s of state.snoozed) lines.push({ kind: 'snoozed', text: `“${s.name}” is snoozed until ${s.due}.`, actions: [] });
  if (lines.length === 0) lines.push({ kind: 'idle', text: 'Reminders are on.', actions: ['pause_hour', 'quiet_hour'] });
  return lines;
}

/** What the strip says when the desktop shows no tray icon; null when it shows one. */
export function trayNote(tray: NowState['tray']): string | null {
  if (tray === 'shown') return null;
  const note = 'This desktop shows no tray icon for Tirvel: what its menu does is here.';
  return tray === 'none_gnome'
    ? `${note} GNOME shows one with its AppIndicator extension (gnome-shell-extension-appindicator).`
    : note;
}
