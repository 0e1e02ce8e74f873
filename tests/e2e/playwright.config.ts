import { defineConfig } from '@playwright/test';

// The suite drives the real program under the X session that scripts/e2e.sh starts; one program at a time.
export default defineConfig({
  testDir: '.',
  testMatch: '*.spec.ts',
  workers: 1,
  timeout: 90_000,
  expect: { timeout: 15_000 },
  reporter: [['list']],
  outputDir: 'test-results',
});
