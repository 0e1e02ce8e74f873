import { defineConfig } from '@playwright/test';

// `make bench`: measurements of the real program, not tests; each reports medians over several runs.
export default defineConfig({
  testDir: 'bench',
  testMatch: '*.bench.ts',
  workers: 1,
  timeout: 600_000,
  reporter: [['list']],
  outputDir: 'test-results',
});
