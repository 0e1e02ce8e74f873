import { writable } from 'svelte/store';
import { checkForUpdates, errorText, type UpdateInfo } from '../../lib/commands';

/** 'managed': this copy has no updater of its own (a distribution's package): the package manager updates it. */
export type UpdateStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'error' | 'managed';

export interface UpdateState {
  info: UpdateInfo;
  status: UpdateStatus;
  error: string | null;
  lastCheckedAt: number | null;
}

const initial: UpdateState = {
  info: { current_version: '', latest_version: null, update_available: false, notes: null, pub_date: null },
  status: 'idle',
  error: null,
  lastCheckedAt: null,
};

const store = writable<UpdateState>(initial);
let running = false;

/** The update check's state; `refresh` runs one check at a time and never fails. */
export const updates = {
  subscribe: store.subscribe,
  async refresh(): Promise<void> {
    if (running) return;
    running = true;
    store.update((s) => ({ ...s, status: 'checking', error: null }));
    try {
      const info = await checkForUpdates();
      store.update((s) => ({ ...s, info, status: info.update_available ? 'available' : 'up-to-date', error: null, lastCheckedAt: Date.now() }));
    } catch (e) {
      if ((e as { kind?: string } | null)?.kind === 'UpdatesFromPackageManager') {
        store.update((s) => ({ ...s, status: 'managed', error: null }));
        return;
      }
      console.warn('update check failed', e);
      store.update((s) => ({ ...s, status: 'error', error: errorText(e), lastCheckedAt: Date.now() }));
    } finally {
      running = false;
    }
  },
};
