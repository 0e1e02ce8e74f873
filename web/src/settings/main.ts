// A first settings page: shows what the program answers and previews a glow.
import { invoke, listen, type CommandError } from '../lib/ipc';

interface MonitorInfo {
  id: string;
  name: string;
  width: number;
  height: number;
  is_primary: boolean;
}

function text(tag: string, content: string, className = ''): HTMLElement {
  const el = document.createElement(tag);
  el.textContent = content;
  if (className) el.className = className;
  return el;
}

function describe(error: unknown): string {
  return typeof error === 'object' && error !== null && 'message' in error
    ? (error as CommandError).message
    : String(error);
}

async function render(app: HTMLElement): Promise<void> {
  const [monitors, summary] = await Promise.all([
    invoke<MonitorInfo[]>('list_monitors'),
    invoke<{ total_completed: number; today_completed: number }>('get_stats_summary'),
  ]);
  app.replaceChildren(
    text('h1', 'Tirvel'),
    text('p', `${monitors.length} monitor(s): ${monitors.map((m) => `${m.name}${m.is_primary ? ' (primary)' : ''}`).join(', ')}`),
    text('p', `Dismissed today: ${summary.today_completed}, in all: ${summary.total_completed}`),
  );
  const status = text('p', '', 'status');
  const preview = text('button', 'Preview glow');
  preview.addEventListener('click', () => {
    const style = { edges: ['top', 'left', 'right', 'bottom'], size_px: 120, color: '#B69CFF', opacity: 0.6 };
    invoke('preview_glow_style', { style, name: null })
      .then(() => setTimeout(() => invoke('stop_preview'), 2500))
      .catch((e) => (status.textContent = describe(e)));
  });
  app.append(preview, status);
  await listen<{ firing_id: number; method: string }>('overlay:dismissed', (e) => {
    status.textContent = `Dismissed firing ${e.firing_id} (${e.method})`;
  });
}

const app = document.getElementById('app')!;
render(app).catch((e) => app.replaceChildren(text('p', `Tirvel could not load: ${describe(e)}`)));

// For the end-to-end tests, which drive the program through the same calls as the page.
Object.assign(window, { tirvel: { invoke, listen } });
