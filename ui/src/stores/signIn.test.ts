import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { K } from '../local/keys';
import { arrivalText, checkEmail, gazeFor } from '../screens/signInEmail';
import { fail, ok, settle, testPage, type TestPage } from '../testing/page';
import { cancelBrowser, signInWithBrowser, SignInReplaced, signOut, useAuthStore } from './auth';
import { kIdleTimer, useTimerStore } from './timer';

let page: TestPage;
beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
  page.storage.clear();
  page.handlers.auth_browser_start = () => 'https://trellion.test/desktop-auth?state=s';
  useAuthStore.setState({ user: null, isAuthenticated: false, loading: false, error: null, browser: false, arriving: null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const bob = { id: 'bob', email: 'bob@example.com' };

describe('browser sign-in', () => {
  it('opens the page, takes the hand-back and counts the user in 900 ms later', async () => {
    page.storage.setItem(K.localOwner, 'alice');
    page.storage.setItem(K.dailyLedger, '{"date":"2025-06-10","totalSec":5,"sessions":1}');
    const signing = signInWithBrowser('bob@example.com');
    await settle();
    expect(useAuthStore.getState().browser).toBe(true);
    expect(page.commands()).toEqual(['auth_browser_start', 'plugin:shell|open']);
    expect(page.commands('auth_browser_start')).toEqual([{ email: 'bob@example.com' }]);

    page.deliver('auth:browser', { user: bob });
    await settle();
    // Another user's records are gone before the timer screen shows.
    expect(page.storage.getItem(K.dailyLedger)).toBeNull();
    expect(useAuthStore.getState()).toMatchObject({ browser: false, arriving: bob, isAuthenticated: false });
    await vi.advanceTimersByTimeAsync(900);
    await signing;
    expect(useAuthStore.getState()).toMatchObject({ user: bob, isAuthenticated: true, arriving: null });
  });

  it('a second sign-in replaces the first without an error', async () => {
    const first = signInWithBrowser('a@example.com').catch((e: unknown) => e);
    await settle();
    const second = signInWithBrowser('a@example.com');
    expect(await first).toBeInstanceOf(SignInReplaced);
    page.deliver('auth:browser', { user: bob });
    await vi.advanceTimersByTimeAsync(900);
    await second;
    expect(useAuthStore.getState()).toMatchObject({ user: bob, error: null });
  });

  it.each([
    { payload: { error: 'The sign-in timed out.' }, text: 'The sign-in timed out.' },
    { payload: {}, text: 'The browser sign-in did not finish.' },
  ])('a failed hand-back shows $text', async ({ payload, text }) => {
    const signing = signInWithBrowser(null).catch((e: Error) => e.message);
    await settle();
    page.deliver('auth:browser', payload);
    expect(await signing).toBe(text);
    expect(useAuthStore.getState()).toMatchObject({ error: text, browser: false, isAuthenticated: false });
  });

  it('cancelling ends the wait and tells the native side', async () => {
    const signing = signInWithBrowser(null).catch((e: unknown) => e);
    await settle();
    cancelBrowser();
    expect(await signing).toBeInstanceOf(SignInReplaced);
    page.deliver('auth:browser', { user: bob });
    await vi.advanceTimersByTimeAsync(1000);
    expect(useAuthStore.getState()).toMatchObject({ browser: false, isAuthenticated: false, user: null });
    expect(page.commands()).toContain('auth_browser_cancel');
  });
});

describe('sign-out', () => {
  it.each([
    { name: 'a stopped timer', answer: ok({}), mayRun: false },
    { name: 'a timer the service no longer has', answer: fail(404, 'NO_RUNNING_TIMER'), mayRun: false },
    { name: 'a stop that failed', answer: fail(502), mayRun: true },
  ])('after $name warns only when the timer may still run', async ({ answer, mayRun }) => {
    useAuthStore.setState({ user: bob, isAuthenticated: true });
    useTimerStore.setState({ ...kIdleTimer, running: true, sessionId: 's1', workspaceId: 'w1', projectId: 'WEB' });
    page.route('POST', '/workspaces/w1/time/timer/stop', answer);
    expect(await signOut()).toEqual({ timerMayRun: mayRun });
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(useTimerStore.getState().running).toBe(false);
  });

  it('a failed forget_session keeps the user signed in', async () => {
    useAuthStore.setState({ user: bob, isAuthenticated: true });
    page.handlers.forget_session = () => Promise.reject('keyring locked');
    await expect(signOut()).rejects.toBe('keyring locked');
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    delete page.handlers.forget_session;
  });
});

describe('the e-mail check', () => {
  it.each([
    ['  ann@studio.io ', { email: 'ann@studio.io' }],
    ['', { problem: 'Enter the email address you use for Trellion.' }],
    ['ann @studio.io', { problem: 'An email address has no spaces in it.' }],
    ['ann.studio.io', { problem: 'That isn’t an email address — it needs an @ and the domain after it.' }],
    ['@studio.io', { problem: 'Something goes before the @ — the name part of your address.' }],
    ['ann@studio', { problem: expect.stringMatching(/^That isn’t a whole email address/) }],
    ['ann@.studio.io', { problem: expect.stringMatching(/^That isn’t a whole email address/) }],
    ['ann@studio.io.', { problem: expect.stringMatching(/^That isn’t a whole email address/) }],
    ['ann@stu@dio.io', { problem: expect.stringMatching(/^That isn’t a whole email address/) }],
    [`${'a'.repeat(250)}@b.io`, { problem: expect.stringMatching(/^That isn’t a whole email address/) }],
  ])('%j', (input, expected) => {
    expect(checkEmail(input)).toEqual(expected);
  });

  it('says when the browser chose another account, ignoring case', () => {
    expect(arrivalText('Ann@Studio.io', 'ann@studio.io')).toBe('Signed in as Ann@Studio.io');
    expect(arrivalText('ann@studio.io', 'bo@studio.io')).toBe(
      'Signed in as ann@studio.io — not bo@studio.io: the browser was signed in as this account.',
    );
  });

  it('the gaze follows the text across the field', () => {
    expect([gazeFor(0, 255), gazeFor(15, 255), gazeFor(60, 255), gazeFor(5, 20)]).toEqual([8, 50, 92, 50]);
  });
});
