// The page side of the bridge to the program: commands by name with a JSON argument object, and named events.
// The program exposes one object, "bridge", over Qt's web channel (/qt/qwebchannel.js, loaded by each page).

/** The failure record of every command body. */
export interface CommandError {
  kind: string;
  message: string;
}

interface Signal<A extends unknown[]> {
  connect(handler: (...args: A) => void): void;
  disconnect(handler: (...args: A) => void): void;
}

interface Bridge {
  invoke?(id: string, name: string, argsJson: string): void;
  hold?(held: boolean): void;
  reply?: Signal<[id: string, kind: string, json: string]>;
  event: Signal<[name: string, payloadJson: string]>;
  shown: boolean;
  shown_changed: Signal<[]>;
  query: string;
  query_changed: Signal<[]>;
}

declare global {
  interface Window {
    qt?: { webChannelTransport: unknown };
    QWebChannel?: new (transport: unknown, ready: (channel: { objects: { bridge: Bridge } }) => void) => unknown;
  }
}

let bridgePromise: Promise<Bridge> | undefined;
const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
let nextId = 0;
// Call ids are unique to this page load: a late answer meant for the page before a reload never settles a call of
// this one.
const pageLoad = Math.random().toString(36).slice(2, 10);

function bridge(): Promise<Bridge> {
  bridgePromise ??= new Promise<Bridge>((resolve, reject) => {
    const { qt, QWebChannel } = window;
    if (!qt || !QWebChannel) {
      reject(new Error('the program bridge is not available'));
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const b = channel.objects.bridge;
      b.reply?.connect((id, kind, json) => {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        const value: unknown = JSON.parse(json);
        if (kind === 'ok') call.resolve(value);
        else call.reject(value); // a CommandError object, or plain text from the dispatcher
      });
      resolve(b);
    });
  });
  return bridgePromise;
}

/** How long a call may go unanswered before it fails; installing an update downloads the whole package first. */
export function answerBoundMs(name: string): number {
  if (name === 'install_update') return 15 * 60_000;
  if (name === 'check_for_updates') return 2 * 60_000;
  return 30_000;
}

/**
 * Calls a command; resolves to its JSON result, rejects with its CommandError (or plain text), or with "no answer
 * from Tirvel" when nothing came back within answerBoundMs, so that nothing on the page waits forever.
 */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = await bridge();
  if (!b.invoke) throw new Error('this window cannot call commands');
  const id = `${pageLoad}-${++nextId}`;
  return new Promise<T>((resolve, reject) => {
    const bound = answerBoundMs(name);
    const timer = setTimeout(() => {
      if (pending.delete(id)) reject(new Error(`no answer from Tirvel after ${bound / 1000} s`));
    }, bound);
    pending.set(id, {
      resolve: (v) => {
        clearTimeout(timer);
        resolve(v as T);
      },
      reject: (e) => {
        clearTimeout(timer);
        reject(e);
      },
    });
    b.invoke!(id, name, JSON.stringify(args));
  });
}

/** Subscribes to a named event; resolves to the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const b = await bridge();
  const forward = (name: string, payloadJson: string) => {
    if (name === event) handler(JSON.parse(payloadJson) as T);
  };
  b.event.connect(forward);
  return () => b.event.disconnect(forward);
}

/** Calls `handler` once with the bridge's property `key`, as soon as it is set: at once, or when it changes to set. */
async function whenSet<K extends 'shown' | 'query'>(key: K, handler: (value: Bridge[K]) => void): Promise<() => void> {
  const b = await bridge();
  const changed = b[`${key}_changed`];
  let done = false;
  const check = () => {
    if (done || !b[key]) return;
    done = true;
    handler(b[key]);
  };
  changed.connect(check);
  check();
  return () => changed.disconnect(check);
}

/**
 * Calls `handler` once the page's window is on screen: at once when it already is (it may have been shown before
 * the page's channel was ready), else when it is shown. Resolves to the function that stops waiting.
 */
export function whenShown(handler: () => void): Promise<() => void> {
  return whenSet('shown', () => handler());
}

/**
 * Calls `handler` with the overlay query string a blank window is given ("color=…&prepared=1"), once it has one.
 * Resolves to the function that stops waiting.
 */
export function whenGiven(handler: (query: string) => void): Promise<() => void> {
  return whenSet('query', handler);
}

/**
 * Tells the program whether the page holds something unsaved (an open editor): a hidden window whose page does is
 * kept, one whose page does not may be let go after a while.
 */
export async function hold(held: boolean): Promise<void> {
  const b = await bridge();
  b.hold?.(held);
}
