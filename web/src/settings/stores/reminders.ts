import { writable } from 'svelte/store';
import { listReminders, type Reminder } from '../../lib/commands';

const store = writable<Reminder[]>([]);

/** The reminders as list_reminders last answered, oldest first. */
export const reminders = {
  subscribe: store.subscribe,
  async refresh(): Promise<void> {
    store.set(await listReminders());
  },
};
