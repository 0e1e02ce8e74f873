import { createHash } from 'node:crypto';
import { resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The pages' Content-Security-Policy. The program's own scheme serves the pages and cannot add response headers,
// so the policy travels as a meta element that also carries the hash of the page's one inline start-up script.
const policy = (inlineHashes: string[]) =>
  [
    "default-src 'self'",
    "connect-src 'self'",
    "img-src 'self' data: blob:",
    "style-src 'self' 'unsafe-inline'",
    ["script-src 'self' 'unsafe-inline'", ...inlineHashes.map((h) => `'sha256-${h}'`)].join(' '),
  ].join('; ');

function contentSecurityPolicy(): Plugin {
  return {
    name: 'tirvel-content-security-policy',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const hashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) =>
          createHash('sha256').update(m[1], 'utf8').digest('base64'),
        );
        const meta = `<meta http-equiv="Content-Security-Policy" content="${policy(hashes)}">`;
        return html.replace(/<meta charset="utf-8">/, (charset) => `${charset}\n    ${meta}`);
      },
    },
  };
}

export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  plugins: [svelte(), contentSecurityPolicy()],
  define: {
    'import.meta.env.VITE_FEEDBACK_URL': JSON.stringify(process.env.TIRVEL_FEEDBACK_URL || 'https://tirvel.app/feedback'),
  },
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    assetsDir: '_app',
    modulePreload: { polyfill: false },
    emptyOutDir: true,
    rollupOptions: {
      input: {
        root: resolve(import.meta.dirname, 'index.html'),
        settings: resolve(import.meta.dirname, 'settings/index.html'),
        overlay: resolve(import.meta.dirname, 'overlay/index.html'),
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
  },
});
