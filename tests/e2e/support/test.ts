import { test as base } from '@playwright/test';
import { launched } from './program';

export { expect } from '@playwright/test';

/** The suite's `test`: when a test fails, the report carries what each program it started printed. */
export const test = base.extend<{ programOutput: void }>({
  programOutput: [
    async ({}, use, testInfo) => {
      launched.length = 0;
      await use();
      if (testInfo.status !== testInfo.expectedStatus) {
        launched.forEach((program, i) => console.log(`--- program ${i + 1} (exit ${program.process.exitCode ?? 'running'}) printed:\n${program.output}`));
      }
    },
    { auto: true },
  ],
});
