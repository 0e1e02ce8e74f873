import './overlay.css';
import { eachGlow, listen, painted, whenShown } from '../lib/ipc';
import { edgeCenterEdge, ribbonEdges, ribbonText } from './name';
import { calmed, readParams, showsName, type OverlayParams } from './params';

// Twelve stars of the sparkle effect: position as a share of the window, rotation, edge length.
const STARS: ReadonlyArray<[x: number, y: number, rotation: number, size: number]> = [
  [6, 6, 0, 56], [16, 12, 30, 36], [11, 20, 60, 28],
  [94, 6, 0, 56], [84, 12, 30, 36], [89, 20, 60, 28],
  [6, 94, 0, 56], [16, 88, 30, 36], [11, 80, 60, 28],
  [94, 94, 0, 56], [84, 88, 30, 36], [89, 80, 60, 28],
];

function element(className: string, text?: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = className;
  if (text !== undefined) el.textContent = text; // the name is text, never markup
  return el;
}

function nameLayer(p: OverlayParams): HTMLDivElement {
  const layer = element('names');
  layer.style.setProperty('--name-color', p.nameColor ?? p.color);
  if (p.namePosition === 'ribbon') {
    const text = ribbonText(p.name);
    for (const edge of ribbonEdges(p.edges)) layer.append(element(`ribbon ribbon-${edge}`, text));
  } else if (p.namePosition === 'edge-center') {
    const edge = edgeCenterEdge(p.edges, window.innerWidth, window.innerHeight);
    layer.append(element(`edge-center edge-center-${edge}`, p.name));
  } else {
    layer.append(element(`corner ${p.namePosition}`, p.name));
  }
  return layer;
}

function sparkles(): HTMLDivElement {
  const layer = element('sparkles');
  STARS.forEach(([x, y, rotation, size], i) => {
    const star = element('star');
    star.style.left = `${x}%`;
    star.style.top = `${y}%`;
    star.style.setProperty('--r', `${rotation}deg`);
    star.style.setProperty('--star-size', `${size}px`);
    star.style.setProperty('--delay', `${i * 50}ms`);
    layer.append(star);
  });
  return layer;
}

function dismiss(root: HTMLElement, p: OverlayParams): void {
  if (root.classList.contains('dismissing')) return;
  root.classList.add('dismissing');
  root.dataset.effect = p.effect;
  if (p.effect === 'flash' || p.effect === 'ripple') root.append(element(p.effect));
  if (p.effect === 'sparkle') root.append(sparkles());
  if (p.effect === 'dissolve') {
    requestAnimationFrame(() => {
      for (const a of document.querySelectorAll<SVGAnimationElement>('#dissolve-filter animate')) a.beginElement();
    });
  }
}

// The glow's sound, once, when its window is on screen. What became of it is kept on the root for the end-to-end
// tests ("playing", "played", or why it could not play): a sound that cannot play leaves the glow as it is.
function chime(root: HTMLElement): HTMLAudioElement {
  const audio = new Audio('/sounds/chime.wav');
  root.dataset.sound = 'playing';
  audio.addEventListener('ended', () => (root.dataset.sound = 'played'));
  audio.play().catch((e: unknown) => (root.dataset.sound = `not played: ${e instanceof Error ? e.message : e}`));
  return audio;
}

// Draws one glow, number `glow` of this window; returns what takes it away again, leaving the page as it was loaded.
function start(search: string, glow: number): () => void {
  // The program calms what it asks for when motion is to be reduced; the page also honours the engine's own wish.
  const asked = readParams(search);
  const p = matchMedia('(prefers-reduced-motion: reduce)').matches ? calmed(asked) : asked;
  const root = document.querySelector<HTMLElement>('.root')!;
  root.style.setProperty('--color', p.color);
  root.style.setProperty('--size', `${p.size}px`);
  root.style.setProperty('--opacity', String(p.opacity));
  root.style.setProperty('--period', `${p.pulseMs}ms`);
  root.style.setProperty('--fade-in', `${p.fadeInMs}ms`);
  root.style.setProperty('--fade-out', `${p.fadeOutMs}ms`);
  root.dataset.effect = '';
  root.classList.toggle('pulsing', p.pulse);
  for (const edge of p.edges) root.append(element(`glow glow-${edge}`));
  if (showsName(p)) root.append(nameLayer(p));

  let live = true;
  let audio: HTMLAudioElement | undefined;
  const stops: (() => void)[] = [];
  const mount = () => requestAnimationFrame(() => live && root.classList.add('mounted'));
  // The sound waits for the window to be on screen, also where a prepared window is painted ahead.
  const shown = () => {
    if (!live) return; // taken away before its window was shown
    mount();
    if (p.sound) audio = chime(root);
    // The program counts the glow shown once a frame with it has been drawn: the frame after the one that mounts it.
    requestAnimationFrame(() => requestAnimationFrame(() => live && void painted(glow).catch(() => {})));
  };
  // A window prepared ahead of its firing waits out of sight and fades in once it is moved into place (whether that
  // happened before or after this page's channel was ready); without a fade-in it is painted ready, so that it is
  // on screen the moment it is moved. One prepared in its place draws nothing until it is shown.
  if (!p.prepared || (p.fadeInMs <= 0 && !p.inPlace)) mount();

  // A dismissal sent for the glow this window had before (its window reused since) is not this one's.
  Promise.all([listen('overlay:dismiss-begin', () => dismiss(root, p), glow), whenShown(glow, shown)])
    .then((unlistens) => {
      if (!live) return unlistens.forEach((u) => u());
      stops.push(...unlistens);
      root.dataset.listening = ''; // the bridge is connected: the page will hear its dismissal
    })
    .catch(() => {
      // Without events the window simply closes on the program's timer, and a prepared one shows at once.
      if (p.prepared) mount();
    });

  return () => {
    live = false;
    stops.forEach((stop) => stop());
    audio?.pause();
    root.replaceChildren();
    root.className = 'root';
    root.removeAttribute('style');
    for (const key of Object.keys(root.dataset)) delete root.dataset[key];
  };
}

// Every overlay window's page is loaded blank ("?blank=1") and given each of its glows in turn through its bridge, each
// cleared away before the next; loaded again (after its renderer process died), it finds the glow it has there.
let clear: (() => void) | undefined;
eachGlow((glow, query) => {
  clear?.();
  clear = undefined;
  // The address says what the window shows, and stays that of a blank page: a reload loads it as it was loaded.
  history.replaceState(null, '', `?blank=1${query ? `&${query}` : ''}`);
  if (query) clear = start(query, glow);
}).catch(() => {});
