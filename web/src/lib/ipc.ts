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
  event: Signal<[name: string, payloadJson: string, glow: number]>;
  glow: number;
  query: string;
  glow_changed: Signal<[]>;
  shown: number;
  shown_changed: Signal<[]>;
  painted?: (glow: number) => void;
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

/**
 * Subscribes to a named event; resolves to the function that ends the subscription. Given `glow` (an overlay page's),
 * only the events sent while its window had that glow: one sent for an earlier glow of the window may reach the page
 * after its next one.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  glow?: number,
): Promise<() => void> {
  const b = await bridge();
  const forward = (name: string, payloadJson: string, sentFor: number) => {
    if (name === event && (glow === undefined || sentFor === glow)) handler(JSON.parse(payloadJson) as T);
  };
  b.event.connect(forward);
  return () => b.event.disconnect(forward);
}

/** Runs `check` now and at each notification of `changed`; resolves to the function that stops it. */
function watch(changed: Signal<[]>, check: () => void): () => void {
  changed.connect(check);
  check();
  return () => changed.disconnect(check);
}

/**
 * Calls `handler` once glow number `glow` of the page's window is on screen: at once when it already is (it may have
 * been shown before the page's channel was ready, or before the page was loaded again), else when it is shown.
 * Resolves to the function that stops waiting.
 */
export async function whenShown(glow: number, handler: () => void): Promise<() => void> {
  const b = await bridge();
  let done = false;
  return watch(b.shown_changed, () => {
    if (done || b.shown !== glow) return;
    done = true;
    handler();
  });
}

/**
 * Calls `handler` with each glow given to an overlay window, by its number and its overlay query string
 * ("color=…&prepared=1"), and with each clearing of it (an empty query string): the one it has when the page asks,
 * then each later one. Resolves to the function that stops listening.
 */
export async function eachGlow(handler: (glow: number, query: string) => void): Promise<() => void> {
  const b = await bridge();
  let last = 0; // a blank window's number before it is given anything
  return watch(b.glow_changed, () => {
    if (b.glow === last) return;
    last = b.glow;
    handler(b.glow, b.query);
  });
}

/**
 * Tells the program that glow number `glow` of the page's window has been drawn on screen: only this makes the glow
 * count as shown (its shown time, notification and timeout start then).
 */
export async function painted(glow: number): Promise<void> {
  const b = await bridge();
  b.painted?.(glow);
}

/**
 * Tells the program whether the page holds something unsaved (an open editor): a hidden window whose page does is
 * kept, one whose page does not may be let go after a while.
 */
export async function hold(held: boolean): Promise<void> {
  const b = await bridge();
  b.hold?.(held);
}
