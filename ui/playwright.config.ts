import { availableParallelism } from 'node:os';
import { defineConfig } from '@playwright/test';

// Debian's Chromium, never a downloaded browser build.
const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

export default defineConfig({
  testDir: 'tests/e2e',
  outputDir: 'test-results',
  fullyParallel: true,
  forbidOnly: !!process.env.CI,
  retries: 0,
  // Half the cores this process may run on (Playwright counts every core of the machine, so a run pinned
  // to two of eight would start four browsers on two cores).
  workers: Math.max(1, Math.floor(availableParallelism() / 2)),
  reporter: [['list']],
  // Room for a loaded two-core machine: each test takes a few seconds alone.
  timeout: 60_000,
  // A loaded two-core machine can take more than the default 5 s to boot a page or answer a start.
  expect: { timeout: 10_000 },
  use: {
    viewport: { width: 420, height: 640 },
    launchOptions: {
      executablePath: chromiumPath,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
  projects: [{ name: 'chromium', use: { browserName: 'chromium' } }],
});
