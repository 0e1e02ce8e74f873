import { writable } from 'svelte/store';
import { errorText, listReminders, type Reminder } from '../../lib/commands';

export interface ReminderListState {
  items: Reminder[]; // as list_reminders last answered, oldest first
  loaded: boolean; // the list has been read at least once
  error: string | null; // why the last reading failed
}

/** The reminder list, read through `load`; a failed reading keeps the last list and says why beside it. */
export function remindersStore(load: () => Promise<Reminder[]>) {
  const store = writable<ReminderListState>({ items: [], loaded: false, error: null });
  return {
    subscribe: store.subscribe,
    /** Reads the list again; false when that failed. */
    async refresh(): Promise<boolean> {
      try {
        const items = await load();
        store.set({ items, loaded: true, error: null });
        return true;
      } catch (e) {
        store.update((s) => ({ ...s, error: errorText(e) }));
        return false;
      }
    },
    /** Records a change the host has confirmed, before the next reading. */
    setEnabled(id: number, enabled: boolean): void {
      store.update((s) => ({ ...s, items: s.items.map((r) => (r.id === id ? { ...r, enabled: enabled ? 1 : 0 } : r)) }));
    },
  };
}

export const reminders = remindersStore(listReminders);
