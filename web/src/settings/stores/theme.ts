import { get, writable } from 'svelte/store';
import { getSetting, setSetting } from '../../lib/commands';

export type Theme = 'light' | 'dark';

const isTheme = (v: unknown): v is Theme => v === 'light' || v === 'dark';

function apply(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

function readLocal(): Theme | null {
  try {
    const v = localStorage.getItem('theme');
    return isTheme(v) ? v : null;
  } catch {
    return null;
  }
}

const store = writable<Theme>('light');

/** The page's theme: the stored setting, else the local copy, else the system's preference. */
export const theme = {
  subscribe: store.subscribe,

  async init(): Promise<void> {
    let chosen: Theme = matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    try {
      const stored = await getSetting('theme');
      chosen = isTheme(stored) ? stored : (readLocal() ?? chosen);
    } catch {
      // the system's preference stays
    }
    apply(chosen);
    store.set(chosen);
  },

  async set(next: Theme): Promise<void> {
    apply(next);
    store.set(next);
    try {
      localStorage.setItem('theme', next);
    } catch {
      // no local storage: the setting still holds it
    }
    await setSetting('theme', next).catch(() => {});
  },

  toggle(current: Theme = get(store)): Promise<void> {
    return theme.set(current === 'dark' ? 'light' : 'dark');
  },
};
