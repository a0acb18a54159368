// The working screens and dialogs, reached as a user reaches them, at 420 px in both grounds.
import type { Page } from '@playwright/test';
import { artifact, expect, kAlice, test } from './harness/fixtures';
import { expectAccessible, look, setTheme } from './harness/look';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/** A returning user: owner settled, notice accepted, today's mood known. */
const settled = (extra: Record<string, string> = {}) => ({
  brannovale_local_owner: kAlice.id,
  [`trellion.recording-notice.${kAlice.id}`]: '3',
  [`brannovale_mood_${today()}`]: 'good',
  ...extra,
});
const selection = (taskId: string, projectId = 'WEB') =>
  JSON.stringify({ workspaceId: 'w-studio', projectId, taskId });

const dialog = (page: Page) => page.getByRole('dialog');
const toast = (page: Page, text: string) => page.locator('.tl-toast', { hasText: text });

test.describe('working screens', () => {
  // Each state is drawn and checked in both grounds.
  test.describe.configure({ timeout: 90_000 });
  test.skip(!!process.env.TRELLION_E2E_API_BASE, 'needs the stand-in service seed');

  test('pick a task by keyboard: the focus follows each step and Escape closes the sheet', async ({ openWindow }) => {
    // A picture that cannot be loaded gives way to the initials.
    const { page } = await openWindow({ user: { ...kAlice, image: '/no-such-avatar.png' }, localStorage: { brannovale_local_owner: kAlice.id } });
    await expect(page.getByRole('button', { name: 'Start timer' })).toBeDisabled();
    await expect(page.getByText('Pick a workspace to begin')).toBeVisible();
    await expect(page.locator('.tl-who .tl-avatar')).toHaveText('AM');
    await expect(page.locator('.tl-placeholder-icon')).toHaveText('🗂️');
    await look(page, 'timer-empty');

    const picker = page.getByTitle('Change project & task');
    const storefront = page.getByRole('list', { name: 'Projects' }).getByRole('button', { name: /Storefront/ });
    await picker.focus();
    await page.keyboard.press('Enter');
    await expect(dialog(page)).toHaveAccessibleName('Choose a project');
    // A workspace without projects says so; a title from the service is text, never markup.
    await page.getByRole('button', { name: 'Night <b>Lab</b>' }).click();
    await expect(page.getByText('No projects in this workspace')).toBeVisible();
    await page.getByRole('button', { name: 'Studio North' }).focus();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('list', { name: 'Projects' }).getByRole('button')).toHaveCount(3);
    await expect(page.getByText('Step 1 of 2 — Studio North')).toBeVisible();
    await look(page, 'picker-projects');

    // Each step's control goes away with its step: the focus moves into the new list.
    await storefront.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByText('Step 2 of 2 — pick the task to track')).toBeVisible();
    await expect(page.getByRole('button', { name: /Checkout redesign/ })).toBeFocused();
    await page.getByRole('button', { name: 'Back to projects' }).focus();
    await page.keyboard.press('Enter');
    await expect(storefront).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);

    await picker.focus();
    await page.keyboard.press('Enter');
    await storefront.focus();
    await page.keyboard.press('Enter');
    await expect(page.getByText('5h 30m logged')).toBeVisible();
    await expect(page.getByText('No time logged yet').first()).toBeVisible();
    // A title from the service is text, never markup.
    await expect(page.getByText('Fix the login redirect loop on <b>Safari</b>')).toBeVisible();
    await look(page, 'picker-tasks');
    await expect(page.getByRole('button', { name: /Checkout redesign/ })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.locator('.tl-task-title')).toHaveText('Checkout redesign');
    await expect(page.getByText('Studio North › Storefront')).toBeVisible();
    await expect(page.locator('.tl-readouts')).toContainText('5h 30m');
  });

  test('start through mood, away question and recording notice', async ({ openWindow, service }) => {
    service.stub!.state.availability.away = [{ userId: kAlice.id, awayNow: true, kind: 'leave', part: 'pm' }];
    const { page, native } = await openWindow({ user: kAlice, localStorage: { brannovale_local_owner: kAlice.id, brannovale_selection: selection('WEB-142') } });

    // Start: no mood yet today, so the mood check-in comes first.
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName("How's your day going?");
    await page.getByRole('radio', { name: 'Great' }).click();
    await expect(dialog(page)).toContainText('Full flow — every tick counts');
    await page.getByPlaceholder('Add a note (optional)').fill('Shipping day');
    await look(page, 'mood');
    await page.getByRole('button', { name: 'Save mood' }).click();

    // Marked away this afternoon: asked, with "Start anyway" focused.
    await expect(dialog(page)).toContainText("You're marked on leave this afternoon. Working anyway?");
    await expect(page.getByRole('button', { name: 'Start anyway' })).toBeFocused();
    await look(page, 'away-question');
    await page.keyboard.press('Enter');

    // The first timer asks for the recording notice.
    await expect(dialog(page)).toHaveAccessibleName('Before the clock starts');
    await look(page, 'recording-notice');
    await page.getByRole('button', { name: 'Start the timer' }).click();

    await expect(toast(page, 'Timer started')).toBeVisible();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await expect(page.getByTitle('Stop the timer to switch tasks')).toBeDisabled();
    const mood = service.stub!.requests.find((r) => r.method === 'PUT' && r.path.endsWith('/time/mood'));
    expect(JSON.parse(mood!.body)).toEqual({ mood: 'great', note: 'Shipping day', date: today() });
    expect(native.commands('set_recording_allowed').at(-1)?.args).toEqual({ allowed: true });
    expect(native.commands('start_tracking').at(-1)?.args).toMatchObject({ taskId: 'WEB-142', workspaceId: 'w-studio' });
  });

  test('stop: the backdrop closes the dialog; the note goes with the stop', async ({ openWindow, service }) => {
    const { page } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142') }) });
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await page.locator('.tl-toast-close').first().click();
    await look(page, 'timer-running');
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName('Stop this session?');
    await page.locator('.tl-backdrop').click({ position: { x: 5, y: 5 } });
    await expect(dialog(page)).toHaveCount(0);
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await expect(page.getByPlaceholder('What did you work on?')).toBeFocused();
    await page.keyboard.type('  Checkout copy  ');
    await look(page, 'stop');
    await page.getByRole('button', { name: 'Stop & submit session' }).click();
    await expect(toast(page, 'Timer stopped')).toBeVisible();
    await expect(page.locator('.tl-state')).toHaveText('Awaiting');
    const stop = service.stub!.requests.find((r) => r.path.endsWith('/time/timer/stop'));
    expect(JSON.parse(stop!.body)).toEqual({ notes: 'Checkout copy' });
  });

  test('at rest the screen turns to the new day at midnight and to the afternoon at noon; the mission panel records the day', async ({ openWindow, page }) => {
    const evening = new Date();
    evening.setHours(23, 59, 30, 0);
    const day = today();
    await page.clock.install({ time: evening });
    await openWindow({
      user: kAlice,
      localStorage: settled({
        brannovale_selection: selection('WEB-142'),
        [`brannovale_mood_${day}`]: 'great',
        // 2h 18m: 4.6 of the rail's 16 segments, shown as 5.
        brannovale_daily_ledger: JSON.stringify({ date: day, totalSec: 8280, sessions: 2 }),
      }),
    });
    const todayReadout = page.locator('.tl-readouts div', { hasText: 'Today' }).locator('dd');
    await expect(page.locator('.tl-greeting')).toHaveText('Good evening, Alice');
    await expect(page.locator('.tl-mood-button')).toContainText('Great');
    await expect(todayReadout).toHaveText('2h 18m');
    await expect(page.locator('.tl-rail i[data-on]')).toHaveCount(5);
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('brannovale_day_history') ?? '{}'))).toEqual({ [day]: 8280 });

    // One timer for the next boundary, no tick: jump over the time between.
    await page.clock.fastForward(31_000);
    await expect(page.locator('.tl-greeting')).toHaveText('Good morning, Alice');
    await expect(page.locator('.tl-mood-button')).toContainText('Check in');
    await expect(todayReadout).toHaveText('0h 00m');
    await expect(page.locator('.tl-rail i[data-on]')).toHaveCount(0);
    await expect(page.locator('.tl-mission')).toContainText('0h 00m / 8h 00m');

    await page.clock.fastForward(12 * 3600_000);
    await expect(page.locator('.tl-greeting')).toHaveText('Good afternoon, Alice');
  });

  test('a tray start of a task timed by sections in a hidden window says where to pick, and the question waits there', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-9') }) });
    await expect(page.locator('.tl-task-title')).not.toHaveText('Choose project & task');
    native.visible = false;
    await native.emit('tray:toggle-timer', null);
    await expect.poll(() => native.commands('plugin:notification|notify').map((c) => c.args)).toEqual([
      { title: 'Trellion', body: 'WEB-9 is divided into sections. Open Trellion to pick one.' },
    ]);
    // The program does not let the page show its own window; the user opens it from the tray.
    expect(native.commands('plugin:window|show')).toHaveLength(1);
    native.visible = true;
    await expect(dialog(page)).toHaveAccessibleName('Which section now?');
    await page.keyboard.press('Enter');
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
  });

  test('a task timed by sections asks which one; digits pick and Enter starts', async ({ openWindow, service }) => {
    const { page } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-9') }) });
    // Escape is "Not now": the start is given up without a word.
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName('Which section now?');
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.locator('.tl-state')).toHaveText('Awaiting');
    await expect(page.locator('.tl-toast')).toHaveCount(0);

    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName('Which section now?');
    await expect(dialog(page)).toContainText('4 sections · 1 done');
    await expect(page.locator('.tl-keyhint')).toHaveText('2–4 pick · ↵ start · esc later');
    await expect(page.getByRole('button', { name: 'Start 02' })).toBeFocused();
    await expect(page.getByRole('radiogroup', { name: 'Section to time' }).getByText('not started')).toBeVisible();
    await look(page, 'sections');
    await page.keyboard.press('4');
    await expect(page.getByRole('radio', { name: /Launch day/ })).toBeFocused();
    await expect(page.getByRole('button', { name: 'Start 04' })).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await expect(page.locator('.tl-task-title')).toHaveText('Launch plan › Launch day');
    const starts = service.stub!.requests.filter((r) => r.path.endsWith('/time/timer/start')).map((r) => JSON.parse(r.body).sectionId);
    expect(starts).toEqual([undefined, undefined, 's-4']);
    await toast(page, 'Timer started').getByRole('button', { name: 'Close' }).click();

    // A file sent while a timer runs names another task of this workspace: offered as a switch.
    await page.evaluate(() =>
      window.__fakeNativeDeliver('brannoval:window', { app: 'Firefox', title: 'Certificates · OPS-3 · tracker', url: null }),
    );
    await expect(page.getByText('Looks like you moved on to')).toBeVisible();
    await expect(page.locator('.tl-suggestion-task')).toHaveText('OPS-3 · Rotate certificates');
    await look(page, 'suggestion');
    await page.getByRole('button', { name: 'Not now' }).click();
    await expect(page.locator('.tl-suggestion')).toHaveCount(0);
  });

  test('signed out by a 401 while the away question is open, the next start asks again', async ({ openWindow, service }) => {
    service.stub!.state.availability.away = [{ userId: kAlice.id, awayNow: true, kind: 'leave', part: 'pm' }];
    const { page, native } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142') }) });
    const question = "You're marked on leave this afternoon. Working anyway?";
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toContainText(question);
    await page.evaluate(() => window.dispatchEvent(new Event('brannovale:unauthorized')));
    await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();

    // Signing in again: the browser's part is played by the hand-back event.
    const invoke = native.invoke.bind(native);
    native.invoke = (label, cmd, args) => (cmd === 'auth_browser_start' ? Promise.resolve('https://trellion.test/desktop-auth') : invoke(label, cmd, args));
    await page.getByLabel('Work email').fill(kAlice.email);
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByText('Finish in your')).toBeVisible();
    await native.emit('auth:browser', { user: kAlice });
    await page.getByTitle('Change project & task').click();
    await page.getByRole('button', { name: 'Studio North' }).click();
    await page.getByRole('button', { name: /Storefront/ }).click();
    await page.getByRole('button', { name: /Checkout redesign/ }).click();
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName("How's your day going?");
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toContainText(question);
    await page.getByRole('button', { name: 'Start anyway' }).click();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
  });

  test('closing the mood check-in keeps "okay" for today, sends nothing and still starts', async ({ openWindow, service }) => {
    const { page } = await openWindow({
      user: kAlice,
      localStorage: { brannovale_local_owner: kAlice.id, [`trellion.recording-notice.${kAlice.id}`]: '3', brannovale_selection: selection('WEB-142') },
    });
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(dialog(page)).toHaveAccessibleName("How's your day going?");
    await page.keyboard.press('Escape');
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    expect(await page.evaluate((k) => localStorage.getItem(k), `brannovale_mood_${today()}`)).toBe('okay');
    await expect(page.locator('.tl-mood-button')).toContainText('Okay');
    expect(service.stub!.requests.some((r) => r.path.endsWith('/time/mood'))).toBe(false);
  });

  test('back from an idle stop: the time away counted as work, Escape and the backdrop do not dismiss it', async ({ openWindow, service }) => {
    const { page } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142') }) });
    await expect(page.locator('[data-screen="timer"]')).toBeVisible();
    await page.evaluate(() =>
      window.__fakeNativeDeliver('brannoval:back-from-idle', { workspaceId: 'w-studio', sessionId: 't-42', awaySeconds: 7500 }),
    );
    await expect(dialog(page)).toContainText('Welcome back. You were away 2h 05m.');
    await look(page, 'back-from-idle');
    await page.keyboard.press('Escape');
    await page.locator('.tl-backdrop').click({ position: { x: 5, y: 5 } });
    await expect(dialog(page)).toBeVisible();

    await page.getByRole('button', { name: 'It was work' }).click();
    await expect(page.getByPlaceholder('e.g. Sprint planning call')).toBeFocused();
    await page.keyboard.type('ab');
    await expect(page.getByText('At least 3 characters.')).toBeVisible();
    await page.keyboard.type('c standup');
    await expect(page.getByRole('radiogroup', { name: 'How much was work?' }).getByRole('radio')).toHaveCount(8);
    await expect(page.getByText('At most 2 hours can be counted as work.')).toBeVisible();
    await page.getByText('0h 30m', { exact: true }).click();
    await look(page, 'back-from-idle-count');
    await page.getByRole('button', { name: 'Count 0h 30m' }).click();
    await expect(toast(page, 'Counted 0h 30m as work')).toBeVisible();
    await expect(dialog(page)).toHaveCount(0);
    const keep = service.stub!.requests.find((r) => r.path.endsWith('/time/sessions/t-42/keep-idle'));
    expect(JSON.parse(keep!.body)).toEqual({ seconds: 1800, note: 'abc standup' });
  });

  test('after an idle auto-stop, back from idle carries on with the task that stopped', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142') }) });
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await expect.poll(() => native.commands('start_tracking').length).toBe(1);
    const sessionId = native.commands('start_tracking')[0]!.args.sessionId as string;
    await page.evaluate((id) => window.__fakeNativeDeliver('brannoval:auto-stopped', { reason: 'idle', sessionId: id, idleSeconds: 600 }), sessionId);
    await expect(toast(page, 'Timer auto-stopped: idle for 10 minutes')).toBeVisible();
    await expect(page.locator('.tl-state')).toHaveText('Awaiting');
    await page.evaluate((id) => window.__fakeNativeDeliver('brannoval:back-from-idle', { workspaceId: 'w-studio', sessionId: id, awaySeconds: 900 }), sessionId);
    const carryOn = page.getByRole('checkbox', { name: 'Carry on with WEB-142' });
    await expect(carryOn).toBeChecked();
    await page.getByRole('button', { name: 'It was a break' }).click();
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await expect.poll(() => native.commands('start_tracking').length).toBe(2);
    expect(native.commands('start_tracking')[1]!.args).toMatchObject({ taskId: 'WEB-142', workspaceId: 'w-studio' });
  });

  test('settings: reminders, what is recorded, update check, account and clearing local data', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: kAlice, localStorage: settled() });
    native.checkDelayMs = 400;
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect(page.getByRole('heading', { name: 'Settings' })).toBeVisible();
    await expect(page.getByRole('button', { name: /Quit Trellion/ })).toContainText('Ctrl+Q');
    await look(page, 'settings');

    await page.getByRole('switch').click();
    await expect.poll(() => native.commands('set_nudge_enabled').at(-1)?.args).toEqual({ enabled: false });
    expect(await page.evaluate(() => localStorage.getItem('trellion.nudge-to-start'))).toBe('off');

    await page.getByRole('button', { name: 'Show' }).click();
    await expect(page.getByText('What you type, or your clipboard.')).toBeVisible();
    await page.getByRole('button', { name: 'Hide' }).click();

    // "Check now" is disabled while its check runs, then tells the answer.
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await expect(page.getByRole('button', { name: 'Checking…' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Up to date ✓' })).toBeVisible();
    await expect(page.getByText("Checked just now — you're on the latest version")).toBeVisible();
    await expect(page.locator('.tl-about .tl-tag')).toHaveText('Latest');

    await page.getByRole('button', { name: 'Update logs' }).click();
    await expect.poll(() => native.commands('open_changelog').length).toBe(1);

    await page.getByRole('button', { name: 'Clear local data' }).click();
    await expect(page.getByRole('button', { name: 'Press again to erase unsent activity' })).toBeVisible();
    await page.getByRole('button', { name: 'Press again to erase unsent activity' }).click();
    await expect(toast(page, 'Local data cleared')).toBeVisible();
    expect(native.commands('clear_local_data').length).toBe(1);

    await page.getByRole('button', { name: 'Close settings' }).click();
    await expect(page.locator('[data-screen="timer"]')).toBeVisible();
  });

  test('a held update is offered on the timer screen and in the settings, and installs with a restart', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: kAlice, localStorage: settled(), update: { version: '1.0.0' } });
    const banner = page.getByRole('button', { name: 'Update 1.0.0 available — click to restart & install' });
    await expect(banner).toBeVisible();
    await look(page, 'update-banner');
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect(page.getByText('v1.0.0 available')).toBeVisible();
    await expect(page.getByText('Version 1.0.0 is ready to install')).toBeVisible();
    await page.getByRole('button', { name: 'Install v1.0.0' }).click();
    await expect.poll(() => native.restarted).toBe(true);
    expect(native.commands('plugin:updater|download_and_install').length).toBe(1);
  });

  test('a held update is offered before sign-in too', async ({ openWindow }) => {
    const { page } = await openWindow({ user: null, update: { version: '1.0.0' } });
    await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();
    // Below the top bar.
    await expect(page.locator('.tl-topbar + .tl-update-banner')).toHaveText('Update 1.0.0 available — click to restart & install');
    await look(page, 'sign-in-update');
  });
});

test.describe('clock designs', () => {
  test('the five designs in a circle, kept for every window, each drawn in both grounds', async ({ openWindow }) => {
    const { page } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142') }) });
    const card = page.locator('.tl-main-card');
    const names = ['Digital', 'Flip', 'Classic', 'Aura', 'Dial'];
    const boards = ['Digital', 'Flip', 'Analog', 'Aura', 'Dial'];
    const next = page.getByRole('button', { name: 'Next clock design' });
    for (let i = 0; i < names.length; i++) {
      await expect(page.locator('.tl-clock-name')).toHaveText(names[i]!);
      await expect(card.locator(`svg[data-artboard="${boards[i]}"]`)).toBeVisible();
      for (const mode of ['light', 'dark']) {
        await setTheme(page, mode);
        await card.screenshot({ path: artifact(`screens/clock-${names[i]!.toLowerCase()}-${mode}.png`), animations: 'disabled' });
      }
      await next.focus();
      await page.keyboard.press('Enter');
    }
    await expect(page.locator('.tl-clock-name')).toHaveText('Digital');
    await page.getByRole('button', { name: 'Previous clock design' }).click();
    await expect(page.locator('.tl-clock-name')).toHaveText('Dial');
    expect(await page.evaluate(() => localStorage.getItem('brannovale_clock_face'))).toBe('dial');
  });

  test('at rest the timer screen draws nothing', async ({ openWindow }) => {
    const { page } = await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142'), brannovale_clock_face: 'analog' }) });
    await expect(page.locator('.tl-clock-face')).toHaveAttribute('data-live', 'yes');
    await expect(page.locator('.tl-mood-button .tl-mood-face')).toHaveAttribute('data-live', 'yes');
    await page.waitForTimeout(1800);
    const changes = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          let n = 0;
          const o = new MutationObserver((records) => (n += records.length));
          o.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
          setTimeout(() => {
            o.disconnect();
            resolve(n);
          }, 1000);
        }),
    );
    expect(changes).toBe(0);
  });

  test('a running clock keeps the time while the window rests, drawing each second and nothing between', async ({ openWindow, page }) => {
    await page.clock.install();
    await openWindow({ user: kAlice, localStorage: settled({ brannovale_selection: selection('WEB-142'), brannovale_clock_face: 'digital' }) });
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await expect(page.locator('.tl-clock-face')).toHaveAttribute('data-live', 'yes');
    // Unfocused for longer than the rest delay (10 s): decorative motion stops.
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.clock.fastForward(31_000);
    const face = page.locator('.tl-clock-face svg text');
    const before = await face.allTextContents();
    const batches = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          let n = 0;
          const o = new MutationObserver(() => n++);
          o.observe(document.querySelector('.tl-clock-face')!, { subtree: true, attributes: true, childList: true, characterData: true });
          setTimeout(() => {
            o.disconnect();
            resolve(n);
          }, 3000);
        }),
    );
    // About one drawing a second (at full motion it would be one a frame).
    expect(batches).toBeGreaterThanOrEqual(2);
    expect(batches).toBeLessThanOrEqual(8);
    expect(await face.allTextContents()).not.toEqual(before);
  });

  test('with reduced motion the faces are still drawings; the Dial shows the hours of a long session', async ({ openWindow, page }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.clock.install();
    await openWindow({ user: kAlice, localStorage: settled({ brannovale_clock_face: 'analog', brannovale_selection: selection('WEB-142') }) });
    await expect(page.locator('.tl-clock-name')).toHaveText('Classic');
    await expect(page.locator('.tl-clock-face')).toHaveAttribute('data-live', 'no');
    await expect(page.locator('.tl-face-analog svg')).toBeVisible();
    await expect(page.locator('.tl-mood-button .tl-mood-face')).toHaveAttribute('data-live', 'no');
    await page.locator('.tl-main-card').screenshot({ path: artifact('screens/clock-still-analog.png') });

    await page.getByRole('button', { name: 'Next clock design' }).click();
    await page.getByRole('button', { name: 'Next clock design' }).click();
    await expect(page.locator('.tl-clock-name')).toHaveText('Dial');
    const dialTime = page.locator('.tl-face-dial .tl-dial-time');
    await expect(dialTime).toHaveText('00:00');
    await page.getByRole('button', { name: 'Start timer' }).click();
    await expect(page.locator('.tl-state')).toHaveText('Tracking');
    await page.clock.fastForward('01:02:05');
    await expect(dialTime).toHaveText('01:02');
    await page.clock.fastForward(99 * 3600_000);
    await expect(dialTime).toHaveText('100:02');
  });
});

test.describe('update logs window', () => {
  test.use({ timezoneId: 'America/Los_Angeles' });

  test('shows valid releases as text with calendar dates, skipping malformed ones', async ({ openWindow }) => {
    const changelog = JSON.stringify([
      { version: '1.0.0', date: '2026-03-05', notes: '- Timer screen with five clock designs\n- Mood check-in\n• <script>x</script> stays text' },
      { version: 0, date: '2026-01-01', notes: 'bad version' },
      'not a release',
      { version: '0.9.7', date: '2026-02-01', notes: 'The first desktop build' },
    ]);
    const { page } = await openWindow({ view: 'changelog', label: 'changelog', changelog });
    await expect(page.locator('article')).toHaveCount(2);
    await expect(page.getByText('Mar 5, 2026')).toBeVisible();
    await expect(page.getByText('<script>x</script> stays text')).toBeVisible();
    await expect(page.locator('article[data-installed]')).toContainText('Installed');
    await look(page, 'update-logs');
  });

  test('a release history that cannot be read says so', async ({ openWindow, page }) => {
    const { native } = await openWindow({ view: 'changelog', label: 'changelog', changelog: 'not json' });
    await expect(page.getByText("Couldn't load the release history.", { exact: false })).toBeVisible();
    expect(native.commands('fetch_changelog').length).toBe(1);
  });
});

test('the reminder pop-up: one card, ready once, open and close', async ({ openWindow, page }) => {
  await page.setViewportSize({ width: 340, height: 116 });
  const { native } = await openWindow({ view: 'nudge', label: 'nudge-1' });
  await expect(page.getByText("You've been working a while. Tap to start one.")).toBeVisible();
  await expect.poll(() => native.commands('nudge_ready').length).toBe(1);
  await page.screenshot({ path: artifact('screens/nudge.png') });
  await expectAccessible(page, 'nudge');
  await page.getByRole('button', { name: /No timer running/ }).click();
  await expect.poll(() => native.commands('nudge_open').length).toBe(1);
  // The pop-up's window may only read its own state, as in the program.
  const refused = await page.evaluate(() =>
    window.__TRELLION_BRIDGE__!.invoke('plugin:window|set_size', { width: 10, height: 10 }).then(() => 'allowed', (e) => String(e)),
  );
  expect(refused).toBe('plugin:window|set_size not allowed for window nudge-1');
});
