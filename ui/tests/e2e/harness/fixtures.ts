import { test as base, expect, type Page } from '@playwright/test';
import { buildSync } from 'esbuild';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FakeNative, type FakeUpdate, type SessionUser } from './fake-native';
import { contentSecurityPolicy, freshStubState, serveDist, startStubService, type Running, type StubRequest, type StubState } from './servers';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '../../..');
const distDir = resolve(uiDir, '../dist');
export const artifactsDir = resolve(uiDir, '../artifacts/ui');

/** Bundles a harness entry into one script for the page. */
export function bundle(entry: string): string {
  const out = buildSync({ entryPoints: [resolve(here, entry)], bundle: true, write: false, format: 'iife', target: 'es2022' });
  return out.outputFiles[0]!.text;
}

export function artifact(name: string): string {
  mkdirSync(artifactsDir, { recursive: true });
  return resolve(artifactsDir, name);
}

interface Service {
  apiBase: string;
  /** The stand-in's log and state; null when the tests run against a dev service. */
  stub: { requests: StubRequest[]; state: StubState } | null;
}

export interface WindowOptions {
  view?: string;
  label?: string;
  user?: SessionUser | null;
  changelog?: string;
  localStorage?: Record<string, string>;
  update?: FakeUpdate | null;
}

export interface OpenWindow {
  page: Page;
  native: FakeNative;
}

const kWsBase = 'ws://127.0.0.1:47615';

/** The built pages, served under the program's policy for a service at `apiBase` and `wsBase`. */
export function serveBuiltPages(apiBase: string, wsBase: string): Promise<Running> {
  if (!existsSync(resolve(distDir, 'index.html'))) throw new Error('Build the interface first: npm run build');
  return serveDist(distDir, contentSecurityPolicy(apiBase, wsBase));
}

export const kAlice: SessionUser = { id: 'user-alice', email: 'alice@example.com', name: 'Alice Moreau' };

export const test = base.extend<
  { openWindow: (options?: WindowOptions) => Promise<OpenWindow> },
  { dist: Running; service: Service; shim: string }
>({
  dist: [
    async ({ service }, use) => {
      const server = await serveBuiltPages(service.apiBase, kWsBase);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  // TRELLION_E2E_API_BASE points the fake bridge at a running dev service (http://127.0.0.1:47615/api).
  service: [
    async ({}, use) => {
      const given = process.env.TRELLION_E2E_API_BASE;
      if (given) {
        await use({ apiBase: given.replace(/\/$/, ''), stub: null });
        return;
      }
      const stub = await startStubService();
      await use({ apiBase: `${stub.origin}/api`, stub });
      await stub.close();
    },
    { scope: 'worker' },
  ],
  shim: [async ({}, use) => use(bundle('bridge-shim.ts')), { scope: 'worker' }],

  openWindow: async ({ page, dist, service, shim }, use) => {
    if (service.stub) {
      Object.assign(service.stub.state, freshStubState());
      service.stub.requests.length = 0;
    }
    const violations: string[] = [];
    await use(async (options = {}) => {
      const native = new FakeNative({
        apiBase: service.apiBase,
        wsBase: kWsBase,
        token: process.env.TRELLION_E2E_TOKEN,
        user: options.user ?? null,
        changelog: options.changelog,
        update: options.update ?? null,
      });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => {
        if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) violations.push(m.text());
      });
      await native.attach(page, options.label ?? 'main', options.view, shim);
      if (options.localStorage) {
        await page.addInitScript((entries) => {
          if (sessionStorage.getItem('seeded')) return;
          sessionStorage.setItem('seeded', '1');
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        }, options.localStorage);
      }
      await page.goto(`${dist.origin}/index.html`);
      expect(errors).toEqual([]);
      return { page, native };
    });
    // The pages run under the program's own policy: nothing they do may be refused by it.
    expect(violations).toEqual([]);
  },
});

export { expect };
