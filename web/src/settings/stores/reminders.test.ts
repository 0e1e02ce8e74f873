import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import type { Reminder } from '../../lib/commands';
import { remindersStore } from './reminders';

const stretch = { id: 1, name: 'Stretch', enabled: 1 } as Reminder;

describe('the reminder list', () => {
  it('is not "no reminders" when the first reading fails', async () => {
    const list = remindersStore(() => Promise.reject({ kind: 'error', message: 'database is locked' }));
    expect(await list.refresh()).toBe(false);
    expect(get(list)).toEqual({ items: [], loaded: false, error: 'database is locked' });
  });

  it('keeps the last list beside a later failure and clears the failure when a reading works', async () => {
    let fail = false;
    const list = remindersStore(() => (fail ? Promise.reject(new Error('gone')) : Promise.resolve([stretch])));
    await list.refresh();
    fail = true;
    await list.refresh();
    expect(get(list)).toEqual({ items: [stretch], loaded: true, error: 'gone' });
    fail = false;
    expect(await list.refresh()).toBe(true);
    expect(get(list).error).toBeNull();
  });

  it('shows a confirmed toggle at once', async () => {
    const list = remindersStore(() => Promise.resolve([stretch]));
    await list.refresh();
    list.setEnabled(1, false);
    expect(get(list).items[0].enabled).toBe(0);
  });
});
