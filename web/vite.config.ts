import { createHash } from 'node:crypto';
import { resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { chimeSamples, wav } from './src/build/chime';
import { withPolicy } from './src/build/csp';

// Each page gets its Content-Security-Policy at build time; a page that cannot carry it fails the build.
function contentSecurityPolicy(): Plugin {
  const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('base64');
  return {
    name: 'tirvel-content-security-policy',
    transformIndexHtml: { order: 'post', handler: (html) => withPolicy(html, sha256) },
  };
}

// The glow's sound, made from its description rather than shipped as a recording.
function chime(): Plugin {
  return {
    name: 'tirvel-chime',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'sounds/chime.wav', source: wav(chimeSamples()) });
    },
  };
}

export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  plugins: [svelte(), contentSecurityPolicy(), chime()],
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
