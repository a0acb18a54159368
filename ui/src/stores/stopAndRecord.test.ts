import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { K } from '../local/keys';
import { ledgerText } from '../local/ledger';
import { stopRunningTimer } from '../shell/stopRunningTimer';
import { deferred } from '../testing/fakes';
import { fail, ok, settle, testPage, type Answer, type TestPage } from '../testing/page';
import { useSelectionStore } from './selection';
import { kNoteNotSaved, kStopMessages, stopAndRecord, stopNoticeFor, type AutoStopNotice } from './stopAndRecord';
import { kIdleTimer, kNoteNotSavedNoTimer, startTimer, useTimerStore } from './timer';

let page: TestPage;
const zoneBefore = process.env.TZ;
beforeAll(() => {
  page = testPage();
  process.env.TZ = 'America/Los_Angeles';
});
afterAll(() => {
  vi.unstubAllGlobals();
  process.env.TZ = zoneBefore;
});

const noon = new Date(2025, 5, 10, 12).getTime();
beforeEach(() => {
  vi.useFakeTimers({ now: noon, toFake: ['Date'] });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
  page.storage.clear();
  page.storage.setItem(K.dailyLedger, ledgerText({ date: '2025-06-10', totalSec: 1000, sessions: 1 }));
  useSelectionStore.setState({
    selectedWorkspace: { id: 'w1', name: 'Studio' },
    selectedProject: { id: 'WEB', name: 'Website', color: '#3b82f6' },
    selectedTask: { id: 'WEB-2', code: 'WEB-2', title: 'Header' },
  });
  useTimerStore.setState({
    ...kIdleTimer,
    running: true,
    sessionId: 's1',
    workspaceId: 'w1',
    projectId: 'WEB',
    elapsed: 1200,
    elapsedBase: 1200,
    anchorMs: noon,
    section: null,
    loading: false,
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const ledger = () => JSON.parse(page.storage.getItem(K.dailyLedger)!) as { totalSec: number; sessions: number };
const recentIds = () => (JSON.parse(page.storage.getItem(K.recentTasks) ?? '[]') as Array<{ taskId: string }>).map((t) => t.taskId);

describe('a stop made elsewhere, with no own stop under way', () => {
  it.each([
    { notice: { reason: 'remote', sessionId: 's1' }, message: kStopMessages.remote, idleSession: null, total: 2200 },
    { notice: { reason: 'by_other', sessionId: 's1' }, message: kStopMessages.by_other, idleSession: null, total: 2200 },
    { notice: { reason: 'idle', sessionId: 's1', idleSeconds: 600 }, message: kStopMessages.idle, idleSession: 's1', total: 1600 },
    { notice: { reason: 'idle' }, message: kStopMessages.idle, idleSession: 's1', total: 2200 },
  ])('$notice.reason $notice.sessionId: recorded once, timer dropped', ({ notice, message, idleSession, total }) => {
    expect(stopNoticeFor(notice as AutoStopNotice)).toEqual({ message, idleSessionId: idleSession });
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: total, sessions: 2 });
    expect(recentIds()).toEqual(['WEB-2']);
    expect(useTimerStore.getState().running).toBe(false);
    expect(page.commands()).toContain('stop_tracking');
    // The same notice again (another window, the native event after the channel's) does nothing.
    expect(stopNoticeFor(notice as AutoStopNotice)).toBeNull();
    expect(ledger().sessions).toBe(2);
  });

  it('a notice for another session, or with no timer running, shows nothing', () => {
    expect(stopNoticeFor({ reason: 'remote', sessionId: 's-other' })).toBeNull();
    useTimerStore.setState({ ...kIdleTimer });
    expect(stopNoticeFor({ reason: 'remote', sessionId: 's1' })).toBeNull();
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 1000, sessions: 1 });
  });
});

describe('a timer started elsewhere that replaces the running one', () => {
  it('records the replaced session once, whichever comes first', async () => {
    const { adoptIntoTimerStore } = await import('./timer');
    const adopted = adoptIntoTimerStore({ id: 's2', workspaceId: 'w1', projectCode: 'APP', taskCode: 'APP-2', elapsed: 0, observedAtMs: Date.now() });
    expect(adopted).toBe(true);
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 2200, sessions: 2 });
    // The stop notice of the replaced session arrives late and names a session that no longer runs.
    expect(stopNoticeFor({ reason: 'remote', sessionId: 's1' })).toBeNull();
    expect(ledger().sessions).toBe(2);
    expect(useTimerStore.getState().sessionId).toBe('s2');
  });
});

const stopAnswer = () => {
  const answer = deferred<Answer>();
  page.route('POST', '/workspaces/w1/time/timer/stop', () => answer.promise);
  return answer;
};
const stopRequests = () => page.requests.filter((r) => r.path === '/workspaces/w1/time/timer/stop');

describe('notices while this window stops the same timer', () => {

  it.each([
    { name: 'an idle notice leaves its seconds to the stop', notices: [{ reason: 'idle', sessionId: 's1', idleSeconds: 300 }], shown: [kStopMessages.idle], total: 1900 },
    {
      name: 'a second idle notice is not counted again',
      notices: [
        { reason: 'idle', sessionId: 's1', idleSeconds: 300 },
        { reason: 'idle', sessionId: 's1', idleSeconds: 900 },
      ],
      shown: [kStopMessages.idle],
      total: 1900,
    },
    { name: 'a remote notice is left to the stop', notices: [{ reason: 'remote', sessionId: 's1' }], shown: [], total: 2200 },
  ])('$name', async ({ notices, shown, total }) => {
    const answer = stopAnswer();
    const stopping = stopAndRecord('w1', 'WEB');
    await settle();
    const messages = notices.map((n) => stopNoticeFor(n as AutoStopNotice)?.message).filter(Boolean);
    expect(messages).toEqual(shown);
    answer.resolve(ok({}));
    await (await stopping).recorded;
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: total, sessions: 2 });
  });

  it('a failed stop records nothing and forgets the deduction', async () => {
    const answer = stopAnswer();
    const stopping = stopAndRecord('w1', 'WEB').catch((e: Error) => e.message);
    await settle();
    stopNoticeFor({ reason: 'idle', sessionId: 's1', idleSeconds: 300 });
    answer.resolve(fail(500, undefined, 'Service down'));
    expect(await stopping).toBe('Service down');
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 1000, sessions: 1 });

    page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
    await (await stopAndRecord('w1', 'WEB')).recorded;
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 2200, sessions: 2 });
  });
});

describe('one stop at a time', () => {
  it.each([
    { name: 'a second stop', second: async () => void (await (await stopAndRecord('w1', 'WEB')).recorded), outcome: undefined },
    { name: 'a stop, then quit or sign-out', second: async () => void (await (await stopRunningTimer()).settled), outcome: undefined },
    // The tray's stop went out first: the note typed in the stop dialog cannot travel with it.
    {
      name: 'a stop with a note',
      second: async () => void (await stopAndRecord('w1', 'WEB', 'Fixed the header')),
      outcome: kNoteNotSaved,
    },
  ])('$name joins the one under way: one request, the session counted once', async ({ second, outcome }) => {
    const answer = stopAnswer();
    const first = stopAndRecord('w1', 'WEB');
    await settle();
    const joined = second().catch((e: Error) => e.message);
    await settle();
    answer.resolve(ok({}));
    await (await first).recorded;
    expect(await joined).toBe(outcome);
    expect(stopRequests()).toHaveLength(1);
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 2200, sessions: 2 });
    expect(useTimerStore.getState().running).toBe(false);
  });

  it('a note that finds the timer stopped elsewhere is reported lost, every time; the session counts once', async () => {
    const answer = stopAnswer();
    const submit = () => stopAndRecord('w1', 'WEB', 'Fixed the header').then(
      () => 'saved',
      (e: Error) => e.message,
    );
    const first = submit();
    await settle();
    // A quit meanwhile brought no note: for it the timer stopped.
    const leaving = stopRunningTimer();
    await settle();
    answer.resolve(fail(404, 'NO_RUNNING_TIMER'));
    expect(await first).toBe(kNoteNotSavedNoTimer);
    expect((await leaving).failed).toBe(false);
    expect(useTimerStore.getState().running).toBe(false);
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 2200, sessions: 2 });
    // Submitted again from the dialog that kept the text.
    expect(await submit()).toBe(kNoteNotSavedNoTimer);
    expect(stopRequests()).toHaveLength(2);
    expect(ledger().sessions).toBe(2);
  });

  it('quit or sign-out during a start waits for it and stops what it started', async () => {
    useTimerStore.setState({ ...kIdleTimer });
    page.storage.setItem(K.localOwner, 'alice');
    page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
    const started = deferred<Answer>();
    page.route('POST', '/workspaces/w1/time/timer/start', () => started.promise);
    page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
    const starting = startTimer('w1', 'WEB', 'WEB-2');
    await settle(40);
    const leaving = stopRunningTimer();
    await settle(40);
    expect(stopRequests()).toHaveLength(0);
    started.resolve(ok({ id: 's5' }, 201));
    await starting;
    const stop = await leaving;
    expect(stop.failed).toBe(false);
    expect(stopRequests()).toHaveLength(1);
    expect(useTimerStore.getState().running).toBe(false);
  });
});

describe('leaving (quit, sign-out)', () => {
  it('settles only once the session has ended natively and the ledger is in its file', async () => {
    page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
    const ended = deferred<unknown>();
    const written = deferred<unknown>();
    page.handlers.end_session_tracking = () => ended.promise;
    page.handlers.kv_write = ({ key }) => (key === 'daily_ledger' ? written.promise : null);
    // A selection changed meanwhile does not move the stop away from the timer's own workspace.
    useSelectionStore.setState({ selectedWorkspace: { id: 'w2' }, selectedProject: { id: 'APP' } });

    const stop = await stopRunningTimer();
    expect(stop.failed).toBe(false);
    expect(page.requests.map((r) => r.path)).toEqual(['/workspaces/w1/time/timer/stop']);
    let settled = false;
    void stop.settled.then(() => (settled = true));
    await settle();
    ended.resolve(null);
    await settle();
    expect(settled).toBe(false);
    written.reject('disk full');
    await settle();
    expect(settled).toBe(true);
  });
});
