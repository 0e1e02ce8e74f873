import { writable } from 'svelte/store';
import { getNow, type NowState } from '../../lib/commands';
import { listen } from '../../lib/ipc';

const store = writable<NowState | null>(null);

/** What the program is doing now: read once, then each "now:changed" the program sends. */
export const now = {
  subscribe: store.subscribe,
  /** Starts following the program; resolves to the function that stops it. Never fails. */
  async follow(): Promise<() => void> {
    let heard = false; // an event is never older than an answer asked for before it
    let off = () => {};
    try {
      off = await listen<NowState>('now:changed', (state) => {
        heard = true;
        store.set(state);
      });
      const state = await getNow();
      if (!heard) store.set(state);
    } catch {
      // the strip stays as it was
    }
    return off;
  },
};
