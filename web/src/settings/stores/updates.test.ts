import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';

let answer: () => Promise<unknown> = () => Promise.resolve();
vi.mock('../../lib/commands', () => ({
  checkForUpdates: () => answer(),
  errorText: (e: { message?: string }) => e.message ?? String(e),
}));

describe('the update check', () => {
  it('says updates come from the package manager when this copy has no updater, and a failure otherwise', async () => {
    const { updates } = await import('./updates');
    answer = () => Promise.reject({ kind: 'UpdatesFromPackageManager', message: 'Updates come from your package manager' });
    await updates.refresh();
    expect(get(updates)).toMatchObject({ status: 'managed', error: null });

    answer = () => Promise.reject({ kind: 'UpdateCheck', message: 'the server is down' });
    await updates.refresh();
    expect(get(updates)).toMatchObject({ status: 'error', error: 'the server is down' });
  });
});
