// The settings page's commands: one function per host command, each passing its arguments as one object and
// returning the command's answer or rejection unchanged.
import { invoke } from './ipc';

export type Edge = 'top' | 'bottom' | 'left' | 'right';

/** A glow style as the editor sends it. */
export interface GlowStyleInput {
  edges: Edge[];
  size_px: number;
  color: string;
  opacity: number;
  pulse: boolean;
  pulse_period_ms: number | null;
  completion_effect: string;
  fade_in_ms: number;
  fade_out_ms: number;
  name_position: string;
  name_color: string | null;
}

/** A glow style as stored: edges as JSON text, pulse as 1 or 0. */
export interface StoredGlowStyle extends Omit<GlowStyleInput, 'edges' | 'pulse' | 'completion_effect' | 'name_position'> {
  id: number;
  edges: string;
  pulse: number;
  completion_effect: string | null;
  name_position: string | null;
}

export interface Reminder {
  id: number;
  name: string;
  cron_expr: string;
  timeout_seconds: number | null;
  enabled: number;
  glow_style: StoredGlowStyle;
  time_zone: string | null; // IANA name: the schedule is read in that zone's wall-clock time; null: UTC
  once_at: string | null; // RFC 3339: due once, at that instant (cron_expr is ""); null: scheduled
  done: boolean; // due once, fired, and switched off
  late: boolean; // done, a minute or more after its instant (missed while Tirvel was not running)
  next_occurrence: string | null; // RFC 3339; null while disabled or never due
  next: Occurrence | null; // the same instant as the host writes it for the page
  zone_error: string | null; // why the reminder's zone keeps it from firing (a zone this computer does not know)
  play_sound: boolean; // a soft sound when the glow shows
  send_notification: boolean; // a desktop notification while the glow is on screen
}

/** A due instant as the host writes it, so that what the page shows is what fires. */
export interface Occurrence {
  at: string; // RFC 3339
  local: string; // the computer's wall clock: "Tue 15 Dec, 10:00"
  offset: string; // the computer's offset then: "UTC+01:00"
  zone: string | null; // the reminder's own zone's wall clock when that is another: "Tue 15 Dec, 18:00 Asia/Tokyo"
  utc: string; // "09:00 UTC", with the weekday when the UTC day is another ("Mon 23:00 UTC")
}

export interface NewReminder {
  name: string;
  cron_expr: string;
  once_at?: string | null; // due once, at that instant, instead of by cron_expr ("")
  timeout_seconds: number | null;
  time_zone: string | null;
  glow_style: GlowStyleInput;
  play_sound?: boolean; // absent: off
  send_notification?: boolean; // absent: off
}

export interface ReminderUpdate extends NewReminder {
  id: number;
  enabled: boolean;
}

export interface StatsSummary {
  total_completed: number;
  today_completed: number;
  avg_time_to_dismiss_ms: number;
}

export interface MonitorInfo {
  id: string;
  name: string;
  width: number;
  height: number;
  is_primary: boolean;
}

export interface UpdateInfo {
  current_version: string;
  latest_version: string | null;
  update_available: boolean;
  notes: string | null;
  pub_date: string | null;
}

export const createReminder = (reminder: NewReminder) => invoke<{ id: number }>('create_reminder', { new: reminder });
export const listReminders = () => invoke<Reminder[]>('list_reminders');
export const nextOccurrences = (cron_expr: string, time_zone: string | null, count: number) =>
  invoke<Occurrence[]>('next_occurrences', { cron_expr, time_zone, count });
export const localTimeZone = () => invoke<string>('local_time_zone');
/** When a reminder due once is due, read by the program from what was typed ("25m", "2027-01-05T09:00"). */
export const readOnceTime = (when: string) => invoke<{ at: string; next: Occurrence }>('read_once_time', { when });
export const exportReminders = () => invoke<unknown>('export_reminders');
/** Without `apply` it answers what would be added and skipped; with it, it adds them and answers the counts. */
export const previewImport = (text: string) => invoke<{ added: string[]; skipped: number }>('import_reminders', { text, apply: false });
export const importReminders = (text: string) => invoke<{ added: number; skipped: number }>('import_reminders', { text, apply: true });
export const updateReminder = (update: ReminderUpdate) => invoke<null>('update_reminder', { update });
export const toggleReminder = (id: number, enabled: boolean) => invoke<null>('toggle_reminder', { id, enabled });
export const deleteReminder = (id: number) => invoke<null>('delete_reminder', { id });
export const previewReminder = (id: number) => invoke<null>('preview_reminder', { id });
export const previewGlowStyle = (style: GlowStyleInput, name: string | null = null) =>
  invoke<null>('preview_glow_style', { style, name });
export const stopPreview = () => invoke<null>('stop_preview');
export const getSetting = (key: string) => invoke<unknown>('get_setting', { key });
export const setSetting = (key: string, value: unknown) => invoke<null>('set_setting', { key, value });
export const getAllSettings = () => invoke<[string, unknown][]>('get_all_settings');
export const dismissCurrent = () => invoke<null>('dismiss_current');
export const undoLastDismiss = () => invoke<null>('undo_last_dismiss');
/** What a system-wide shortcut does; each has its own chord, stored as "global_shortcut_<action>". */
export type ShortcutAction = 'dismiss' | 'snooze';
/** Whether an action's chord is active, why not, and where the desktop does not let it be heard. */
/** On GNOME, where a chord is not heard from every window: its entry among GNOME's keyboard shortcuts. `current`: that
 *  entry runs this program on the stored chord; `problem`: why GNOME cannot bind the chord. */
export type GnomeShortcut = { bound: boolean; current: boolean; binding: string | null; command: string | null; problem: string | null };
export type ShortcutState = {
  active: boolean;
  problem: string | null;
  limit: string | null;
  /** What became of the chord when the desktop's portal refused it. */
  note: string | null;
  gnome: GnomeShortcut | null;
};
export const getShortcutStates = () => invoke<Record<ShortcutAction, ShortcutState>>('get_shortcut_states');
export const pauseShortcut = (action: ShortcutAction) => invoke<null>(`pause_${action}_shortcut`);
export const resumeShortcut = (action: ShortcutAction) => invoke<null>(`resume_${action}_shortcut`);
/** Stores a new chord once it registers; "" clears the snooze chord. */
export const setShortcut = (action: ShortcutAction, shortcut: string) => invoke<null>(`set_${action}_shortcut`, { shortcut });
/** Writes GNOME's keyboard settings: only when the user asks. */
export const addGnomeShortcut = (action: ShortcutAction) => invoke<null>('add_gnome_shortcut', { action });
export const removeGnomeShortcut = (action: ShortcutAction) => invoke<null>('remove_gnome_shortcut', { action });
export const getStats = () => invoke<StatsSummary>('get_stats_summary');
export const getStatsHistory = (days: number) => invoke<{ date: string; completed_count: number }[]>('get_stats_history', { days });
export const getAutostart = () => invoke<boolean>('get_autostart');
export const setAutostart = (enabled: boolean) => invoke<null>('set_autostart', { enabled });
export const listMonitors = () => invoke<MonitorInfo[]>('list_monitors');
export const openUrl = (url: string) => invoke<null>('open_url', { url });
export const getVersion = () => invoke<string>('get_version');
/** The reminder editor's unsaved fields: which reminder (null: a new one), its fields, and its switch. */
export type EditorDraft = { id: number | null; copy: NewReminder; enabled: boolean };
/** Kept by the program while the editor is open (null once it closes), for a page built again after a crash. */
export const keepEditorDraft = (draft: EditorDraft | null) => invoke<null>('keep_editor_draft', { draft });
export const takeEditorDraft = () => invoke<EditorDraft | null>('take_editor_draft');
export const checkForUpdates = () => invoke<UpdateInfo>('check_for_updates');
export const installUpdate = () => invoke<null>('install_update');

/** A failed call as the page shows it: the rejection's message, or its text form. */
export function errorText(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** What the program is doing now, with every time written by the program on the computer's clock ("15:00"). */
export interface NowState {
  glow: { firing_id: number; name: string } | null; // the newest glow on screen
  glows: number;
  paused: 'no' | 'until_resumed' | 'until';
  paused_until: string | null;
  quiet_until: string | null;
  held: { count: number; reason: string } | null; // glows held back, and why ("full-screen window")
  snoozed: { name: string; due: string }[]; // glows put off, soonest first
  tray: 'shown' | 'none' | 'none_gnome'; // whether the desktop shows the tray icon (GNOME: its extension would)
}
export const getNow = () => invoke<NowState>('get_now');
/** Pauses reminders for `minutes` (1 to 1440), or until resumed (null). */
export const pauseReminders = (minutes: number | null) => invoke<null>('pause_reminders', { minutes });
export const resumeReminders = () => invoke<null>('resume_reminders');
/** Glows without sound or notification for `minutes` (1 to 1440); null: sound and notifications back on. */
export const setQuiet = (minutes: number | null) => invoke<null>('set_quiet', { minutes });
export const snoozeCurrent = (minutes: number) => invoke<number | null>('snooze_current', { minutes });
/** Ends the program, as the tray's Quit does. */
export const quitProgram = () => invoke<null>('quit');
