// The main road against the dev service (real HTTP and WebSocket): sign in through its page, start,
// timers started and stopped elsewhere arriving over the live channel, stop with a note, the ledger.
import type { Page } from '@playwright/test';
import { expect, serveBuiltPages, test as base } from './harness/fixtures';
import { DevServiceNative, startDevService, type DevService } from './harness/devservice';

interface Timer {
  id: string;
  taskCode: string;
  endReason?: string;
  notes?: string;
  source?: string;
}
interface LiveClient {
  id: number;
  userId: string;
  workspaceId: string;
  open: boolean;
}

const test = base.extend<{ signedIn: { page: Page; native: DevServiceNative } }, { dev: DevService }>({
  dev: [
    async ({}, use) => {
      const dev = await startDevService();
      await use(dev);
      await dev.close();
    },
    { scope: 'worker' },
  ],
  // The pages under the policy the program gives them for this service's origins.
  dist: [
    async ({ dev }, use) => {
      const server = await serveBuiltPages(dev.apiBase, dev.wsBase);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  // A window signed in as Mara through the dev service's sign-in page, opened in a second browser.
  signedIn: async ({ page, browser, dist, shim, dev }, use) => {
    await dev.control('POST', '/reset');
    const native = new DevServiceNative(dev);
    const violations: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) violations.push(m.text());
    });
    await native.attach(page, 'main', undefined, shim);
    await page.goto(`${dist.origin}/index.html`);
    await page.getByLabel('Work email').fill('mara.lindqvist@trellion.test ');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByText('Finish in your')).toBeVisible();
    await expect.poll(() => native.opened.length).toBe(1);
    expect(native.opened[0]).toContain('email=mara.lindqvist%40trellion.test');

    const browserSide = await browser.newContext();
    const site = await browserSide.newPage();
    await site.goto(native.opened[0]!);
    await expect(site.getByText('Continue to the app')).toBeVisible();
    await browserSide.close();

    await expect(page.getByText('Signed in as mara.lindqvist@trellion.test')).toBeVisible();
    await expect(page.locator('[data-screen="timer"]')).toBeVisible();
    await use({ page, native });
    native.closeListener();
    expect(violations).toEqual([]);
  },
});

const liveOpen = (dev: DevService) =>
  expect
    .poll(async () => (await dev.control<LiveClient[]>('GET', '/live')).filter((c) => c.open && c.userId === 'u_mara' && c.workspaceId === 'w1').length)
    .toBe(1);

async function chooseWorkspace(page: Page) {
  await page.getByTitle('Change project & task').click();
  await page.getByRole('group', { name: 'Workspace' }).getByRole('button', { name: 'Northwind Studio' }).click();
}

async function chooseTask(page: Page, task: string) {
  await chooseWorkspace(page);
  await page.getByRole('list', { name: 'Projects' }).getByRole('button', { name: /Website relaunch/ }).click();
  await page.getByRole('list', { name: 'Tasks' }).getByRole('button', { name: new RegExp(task) }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
}

const ledger = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('brannovale_daily_ledger') ?? 'null') as { sessions: number; totalSec: number } | null);
const state = (page: Page) => page.locator('.tl-state');
const taskTitle = (page: Page) => page.locator('.tl-task-title');
const sessionClock = (page: Page) => page.locator('.tl-readouts dd').first();

test('sign in, start, follow timers from elsewhere, stop with a note', async ({ signedIn: { page, native }, dev }) => {
  await chooseTask(page, 'WEB-14 Fix contact form validation');
  await expect(taskTitle(page)).toHaveText('Fix contact form validation');
  await page.getByRole('button', { name: 'Start timer' }).click();
  // The day's first start asks for the mood, then the recording notice.
  await expect(page.getByRole('dialog', { name: "How's your day going?" })).toBeVisible();
  await page.getByRole('radio', { name: 'Good' }).click();
  await page.getByRole('button', { name: 'Save mood' }).click();
  await expect(page.getByRole('dialog', { name: 'Before the clock starts' })).toBeVisible();
  await page.getByRole('button', { name: 'Start the timer' }).click();
  await expect(page.getByText('Timer started')).toBeVisible();
  await expect(state(page)).toHaveText('Tracking');
  expect(JSON.stringify(await dev.control('GET', '/moods'))).toContain('"good"');
  const mine = (await dev.control<Timer[]>('GET', '/timers'))[0]!;
  expect(mine).toMatchObject({ taskCode: 'WEB-14', source: 'desktop' });
  expect(native.commands('start_tracking').at(-1)?.args).toEqual({ sessionId: mine.id, taskId: 'WEB-14', workspaceId: 'w1' });
  // The native activity sync follows the timer.
  await expect.poll(() => native.commands('start_activity_sync').map((c) => c.args)).toEqual([{ workspaceId: 'w1', projectId: 'WEB' }]);
  // The tray title ticks while the timer runs.
  await expect.poll(() => native.commands('update_tray_title').at(-1)?.args.title).toMatch(/^00:0[1-9]$/);

  // A timer started in the web app replaces this one: the stop is announced, then the new one adopted.
  await liveOpen(dev);
  await dev.control('POST', '/timers/start', { workspaceId: 'w1', projectCode: 'WEB', taskCode: 'WEB-21', userId: 'u_mara', source: 'web' });
  await expect(page.getByText('Timer stopped from another device')).toBeVisible();
  await expect(state(page)).toHaveText('Tracking');
  await expect(taskTitle(page)).toHaveText('Cookie banner review');
  await expect(page.getByText('Timing WEB-21: started outside Trellion, recorded here.')).toHaveCount(1);
  expect((await ledger(page))?.sessions).toBe(1);

  // Stopped elsewhere once it has run a second (a 0-second session counts nothing): the notice, the
  // ledger, and no timer here.
  await expect(sessionClock(page)).not.toHaveText('0:00:00');
  await dev.control('POST', '/timers/stop', { workspaceId: 'w1', userId: 'u_mara', endReason: 'remote' });
  await expect(state(page)).toHaveText('Awaiting');
  await expect.poll(async () => (await ledger(page))?.sessions).toBe(2);
  await expect.poll(() => native.commands('update_tray_title').at(-1)?.args.title).toBeNull();
  await expect.poll(() => native.commands('stop_activity_sync').length).toBeGreaterThan(0);

  // Start again (the notice is accepted now) and stop with a note.
  await page.getByRole('button', { name: 'Start timer' }).click();
  await expect(state(page)).toHaveText('Tracking');
  await expect(taskTitle(page)).toHaveText('Cookie banner review');
  await expect(sessionClock(page)).not.toHaveText('0:00:00');
  await page.getByRole('button', { name: 'Stop timer' }).click();
  await page.getByPlaceholder('What did you work on?').fill('  Reviewed the banner copy  ');
  await page.getByRole('button', { name: 'Stop & submit session' }).click();
  await expect(page.getByText('Timer stopped', { exact: true })).toBeVisible();
  await expect(state(page)).toHaveText('Awaiting');

  const all = await dev.control<Timer[]>('GET', '/timers?all=1');
  const last = all.find((t) => t.notes !== undefined && t.notes !== null && t.notes !== '');
  expect(last).toMatchObject({ taskCode: 'WEB-21', notes: 'Reviewed the banner copy', endReason: 'manual' });
  // Each of the three sessions counted once, locally and in the mirrored file.
  await expect.poll(async () => (await ledger(page))?.sessions).toBe(3);
  expect(JSON.parse(native.kv.get('daily_ledger')!)).toEqual(await ledger(page));
  expect(JSON.parse(native.kv.get('recent_tasks')!)[0]).toMatchObject({ taskId: 'WEB-21', projectId: 'WEB' });

  // Sign out: the farewell once it succeeded, the token revoked, this user's records gone.
  const token = native.token;
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('button', { name: /Sign out/ }).click();
  await expect(page.getByText('Signed out. Come back soon.')).toBeVisible();
  await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();
  expect((await fetch(`${dev.apiBase}/workspaces`, { headers: { Authorization: `Bearer ${token}` } })).status).toBe(401);
  expect(await ledger(page)).toBeNull();
  expect(native.kv.get('daily_ledger')).toBe('');
});

test('the live channel reconnects after the service drops it', async ({ signedIn: { page }, dev }) => {
  await chooseWorkspace(page);
  await page.keyboard.press('Escape');
  await liveOpen(dev);
  const before = await dev.control<LiveClient[]>('GET', '/live');
  const dropped = await dev.control<{ dropped: number }>('POST', '/live/drop', { workspaceId: 'w1' });
  expect(dropped.dropped).toBe(1);
  // The first retry comes after about a second, on a new connection.
  await expect
    .poll(async () => (await dev.control<LiveClient[]>('GET', '/live')).filter((c) => c.open && !before.some((b) => b.id === c.id)).length)
    .toBe(1);
  await dev.control('POST', '/timers/start', { workspaceId: 'w1', projectCode: 'WEB', taskCode: 'WEB-12', userId: 'u_mara', source: 'web' });
  // A timer started elsewhere is recorded here only once the notice is accepted.
  await page.getByRole('button', { name: 'Start the timer' }).click();
  await expect(state(page)).toHaveText('Tracking');
  await expect(taskTitle(page)).toHaveText('Hero section redesign');
  await expect(page.getByText('Timing WEB-12: started outside Trellion, recorded here.')).toHaveCount(1);
});

/** Accepts the recording notice for whoever is signed in, as an earlier start would have. */
const acceptNotice = (page: Page) =>
  page.evaluate(() => localStorage.setItem(`trellion.recording-notice.${localStorage.getItem('brannovale_local_owner') ?? 'nobody'}`, '3'));

test('the tray chosen twice in a row starts one timer and counts its stop once', async ({ signedIn: { page, native }, dev }) => {
  await chooseTask(page, 'WEB-14 Fix contact form validation');
  await acceptNotice(page);
  await Promise.all([native.emit('tray:toggle-timer', null), native.emit('tray:toggle-timer', null)]);
  await expect(state(page)).toHaveText('Tracking');
  await expect(sessionClock(page)).not.toHaveText('0:00:00');
  const desktop = async () => (await dev.control<Timer[]>('GET', '/timers?all=1')).filter((t) => t.source === 'desktop');
  expect(await desktop()).toHaveLength(1);

  await Promise.all([native.emit('tray:toggle-timer', null), native.emit('tray:toggle-timer', null)]);
  await expect(state(page)).toHaveText('Awaiting');
  await expect.poll(async () => (await ledger(page))?.sessions).toBe(1);
  const all = await desktop();
  expect(all).toHaveLength(1);
  expect(all[0]).toMatchObject({ endReason: 'manual' });
  expect(native.commands('api_request').filter((c) => String(c.args.path).endsWith('/time/timer/stop'))).toHaveLength(1);
  expect((await ledger(page))?.sessions).toBe(1);
});

test("a quit on another machine is announced; this program's own quit leaves the ledger to it", async ({ signedIn: { page, native }, dev }) => {
  await chooseTask(page, 'WEB-14 Fix contact form validation');
  await acceptNotice(page);
  native.recordingAllowed = true;
  await liveOpen(dev);
  await page.evaluate(() => {
    const w = window as unknown as { __stops: number; __TRELLION_BRIDGE__: { listen(e: string, h: () => void): void } };
    w.__stops = 0;
    w.__TRELLION_BRIDGE__.listen('brannoval:auto-stopped', () => void w.__stops++);
  });
  const stops = () => page.evaluate(() => (window as unknown as { __stops: number }).__stops);
  const start = () => dev.control<Timer>('POST', '/timers/start', { workspaceId: 'w1', projectCode: 'WEB', taskCode: 'WEB-12', userId: 'u_mara', source: 'web' });
  const stopForQuit = () => dev.control('POST', '/timers/stop', { workspaceId: 'w1', userId: 'u_mara', endReason: 'quit' });

  // Another machine quits with a timer of the user that this window had taken on.
  await start();
  await expect(state(page)).toHaveText('Tracking');
  await expect(sessionClock(page)).not.toHaveText('0:00:00');
  await stopForQuit();
  await expect(page.getByText('Timer stopped from another device')).toBeVisible();
  await expect(state(page)).toHaveText('Awaiting');
  await expect.poll(async () => (await ledger(page))?.sessions).toBe(1);
  expect(await stops()).toBe(1);

  // This program quits: the quit sequence says so to the window before it stops the timer.
  const ours = await start();
  await expect(state(page)).toHaveText('Tracking');
  await expect(sessionClock(page)).not.toHaveText('0:00:00');
  const before = await ledger(page);
  await native.emit('brannoval:quitting', { sessionId: ours.id });
  await expect(state(page)).toHaveText('Awaiting');
  await stopForQuit();
  // The live messages are handled in order: once the next timer is taken on, the quit's stop has been.
  await start();
  await expect(state(page)).toHaveText('Tracking');
  expect(await stops()).toBe(1);
  expect(await ledger(page)).toEqual(before);
});
