import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

// A bridge whose host answers only the calls the test chooses.
type Reply = (id: string, kind: string, json: string) => void;
const replies: Reply[] = [];
const calls: { id: string; name: string }[] = [];
const bridge = {
  invoke: (id: string, name: string) => calls.push({ id, name }),
  reply: { connect: (handler: Reply) => replies.push(handler), disconnect: () => {} },
  event: notifier<[name: string, payloadJson: string, glow: number]>(),
  glow: 0,
  query: '',
  glow_changed: notifier(),
  shown: -1,
  shown_changed: notifier(),
};
function notifier<A extends unknown[] = []>() {
  return {
    handlers: [] as ((...args: A) => void)[],
    connect(h: (...args: A) => void) {
      this.handlers.push(h);
    },
    disconnect(h: (...args: A) => void) {
      this.handlers = this.handlers.filter((x) => x !== h);
    },
  };
}
// The host shows the window or gives it a glow: the properties change first, then their notification fires (as the
// web channel does, with the latest values only).
const show = () => {
  bridge.shown = bridge.glow;
  bridge.shown_changed.handlers.forEach((h) => h());
};
const give = (query: string) => {
  bridge.glow += 1;
  bridge.query = query;
};
const notifyGlow = () => bridge.glow_changed.handlers.forEach((h) => h());
// The host sends an event for the glow its window has now.
const send = (name: string, payload: unknown) =>
  bridge.event.handlers.forEach((h) => h(name, JSON.stringify(payload), bridge.glow));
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

  it('never takes an answer meant for the same call number of an earlier page load', async () => {
    const { invoke } = await import('./ipc');
    let settled = false;
    const call = invoke('list_reminders').then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(1);
    const id = calls.at(-1)!.id;
    const number = id.slice(id.lastIndexOf('-') + 1);
    answer(number, 'ok', '[]'); // the previous page's call with that number, answered late
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(false);
    answer(id, 'ok', '[]');
    await call;
    expect(settled).toBe(true);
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

describe('waiting for what the window is given', () => {
  it('runs once when its glow is shown, whether before the page listened or after, however often it is told', async () => {
    const { whenShown } = await import('./ipc');
    let later = 0;
    await whenShown(0, () => later++);
    expect(later).toBe(0);
    show();
    show();
    expect(later).toBe(1);

    let before = 0; // shown already when the page asks: no notification will come
    await whenShown(0, () => before++);
    expect(before).toBe(1);
    show();
    expect(before).toBe(1);

    // A window given its next glow: the earlier one's showing does not count for it.
    give('color=%23FF0000');
    let next = 0;
    await whenShown(bridge.glow, () => next++);
    expect(next).toBe(0);
    show();
    expect(next).toBe(1);
  });

  it('hands a blank window each glow and each clearing once, also when the channel merged several changes', async () => {
    const { eachGlow } = await import('./ipc');
    bridge.glow = 0;
    bridge.query = '';
    const seen: [number, string][] = [];
    await eachGlow((glow, query) => seen.push([glow, query]));
    expect(seen).toEqual([]);
    give('color=%23FF0000&prepared=1');
    notifyGlow();
    notifyGlow();
    expect(seen).toEqual([[1, 'color=%23FF0000&prepared=1']]);
    // Cleared and given the same glow again before the page heard of either: still a new glow.
    give('');
    give('color=%23FF0000&prepared=1');
    notifyGlow();
    expect(seen).toEqual([
      [1, 'color=%23FF0000&prepared=1'],
      [3, 'color=%23FF0000&prepared=1'],
    ]);
    give('');
    notifyGlow();
    expect(seen.at(-1)).toEqual([4, '']);

    const before: [number, string][] = []; // given already when the page asks
    give('edges=left');
    await eachGlow((glow, query) => before.push([glow, query]));
    expect(before).toEqual([[5, 'edges=left']]);
  });
});

describe('an event', () => {
  it('reaches an overlay page only while its window has the glow it was sent for; other pages hear every one', async () => {
    const { listen } = await import('./ipc');
    give('color=%23FF0000');
    const first = bridge.glow;
    const heard: string[] = [];
    const everything: string[] = [];
    const stopFirst = await listen<{ firing_id: number }>('overlay:dismiss-begin', (p) => heard.push(`first ${p.firing_id}`), first);
    await listen<{ firing_id: number }>('overlay:dismiss-begin', (p) => everything.push(`${p.firing_id}`));
    send('overlay:dismiss-begin', { firing_id: 7 });
    // The window is cleared (the page stops listening for its glow) and given the next firing's glow; a dismissal of
    // the first glow, sent before, arrives late.
    give('');
    stopFirst();
    give('color=%2300FF00');
    const second = bridge.glow;
    await listen<{ firing_id: number }>('overlay:dismiss-begin', (p) => heard.push(`second ${p.firing_id}`), second);
    bridge.event.handlers.forEach((h) => h('overlay:dismiss-begin', '{"firing_id":7}', first));
    expect(heard).toEqual(['first 7']);
    send('overlay:dismiss-begin', { firing_id: 8 });
    send('overlay:other', { firing_id: 8 });
    expect(heard).toEqual(['first 7', 'second 8']);
    expect(everything).toEqual(['7', '7', '8']);
  });
});
