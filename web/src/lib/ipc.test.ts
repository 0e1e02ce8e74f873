import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

// A bridge whose host answers only the calls the test chooses.
type Reply = (id: string, kind: string, json: string) => void;
const replies: Reply[] = [];
const calls: { id: string; name: string }[] = [];
const bridge = {
  invoke: (id: string, name: string) => calls.push({ id, name }),
  reply: { connect: (handler: Reply) => replies.push(handler), disconnect: () => {} },
  event: { connect: () => {}, disconnect: () => {} },
};
const answer = (id: string, kind: string, json: string) => replies.forEach((r) => r(id, kind, json));

beforeAll(() => {
  vi.useFakeTimers();
  vi.stubGlobal('window', {
    qt: { webChannelTransport: {} },
    QWebChannel: class {
      constructor(_transport: unknown, ready: (channel: { objects: { bridge: typeof bridge } }) => void) {
        ready({ objects: { bridge } });
      }
    },
  });
});
afterAll(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a command call', () => {
  it('fails with "no answer from Tirvel" when the host never answers, and ignores a late answer', async () => {
    const { invoke } = await import('./ipc');
    const call = invoke('list_reminders');
    const outcome = call.then(
      () => 'answered',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(29_999);
    answer('unknown', 'ok', 'null');
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('no answer from Tirvel after 30 s');
    answer(calls.at(-1)!.id, 'ok', '[]'); // too late: nothing happens
  });

  it('answers normally within the bound, and an update install may take longer', async () => {
    const { invoke, answerBoundMs } = await import('./ipc');
    const call = invoke<number[]>('list_reminders');
    await vi.advanceTimersByTimeAsync(10);
    answer(calls.at(-1)!.id, 'ok', '[1]');
    expect(await call).toEqual([1]);
    expect(answerBoundMs('install_update')).toBeGreaterThan(answerBoundMs('list_reminders'));
    const failed = invoke('create_reminder').catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(10);
    answer(calls.at(-1)!.id, 'error', '{"kind":"error","message":"invalid name"}');
    expect(await failed).toEqual({ kind: 'error', message: 'invalid name' });
  });
});
