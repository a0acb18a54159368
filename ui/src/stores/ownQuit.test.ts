import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { deferred } from '../testing/fakes';
import { fail, ok, settle, testPage, type Answer, type TestPage } from '../testing/page';

let page: TestPage;
beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 10, 12).getTime(), toFake: ['Date'] });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
  page.storage.clear();
  page.handlers.end_session_tracking = () => null;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// A fresh page for each case: once handed over to the quit, a page stays so until the program ends.
async function quittingPage() {
  vi.resetModules();
  const { listen } = await import('../bridge/native');
  const { K } = await import('../local/keys');
  const { ledgerText, raiseDailyTotal } = await import('../local/ledger');
  const { applyRemoteStop } = await import('../service/liveChannel');
  const { registerSectionAnswerer, useSectionPromptStore } = await import('./sectionPrompt');
  const { useSelectionStore } = await import('./selection');
  const { followQuit, stopAndRecord, stopNoticeFor } = await import('./stopAndRecord');
  const { kIdleTimer, startErrorText, startTimer, useTimerStore } = await import('./timer');
  page.storage.setItem(K.dailyLedger, ledgerText({ date: '2025-06-10', totalSec: 1000, sessions: 1 }));
  page.storage.setItem(K.localOwner, 'alice');
  page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
  registerSectionAnswerer();
  page.route('POST', '/workspaces/w1/time/timer/start', ok({ id: 's2' }, 201));
  useSelectionStore.setState({ selectedWorkspace: { id: 'w1' }, selectedProject: { id: 'WEB' }, selectedTask: { id: 'WEB-2' } });
  useTimerStore.setState({ ...kIdleTimer, running: true, sessionId: 's1', workspaceId: 'w1', projectId: 'WEB', elapsed: 1200 });
  const shown: string[] = [];
  // As the shell's stop notices do.
  listen<{ reason: string; sessionId: string }>('brannoval:auto-stopped', (n) => {
    const notice = stopNoticeFor(n);
    if (notice) shown.push(notice.message);
  });
  followQuit();
  return {
    shown,
    applyRemoteStop,
    stopAndRecord,
    raiseDailyTotal,
    startTimer,
    startErrorText,
    // A suggestion taken while the timer runs: the running session stops just before the new one starts.
    switchTo: (taskId: string) =>
      startTimer('w1', 'APP', taskId, null, { beforeStart: () => stopAndRecord('w1', 'WEB') }).catch((e: unknown) => e),
    question: () => useSectionPromptStore.getState().question,
    quitting: () => page.deliver('brannoval:quitting', { sessionId: 's1' }),
    running: () => useTimerStore.getState().running,
    ledger: () => JSON.parse(page.storage.getItem(K.dailyLedger)!) as { totalSec: number; sessions: number },
  };
}
type QuittingPage = Awaited<ReturnType<typeof quittingPage>>;

it.each([
  {
    name: 'its stop heard after the quit said so',
    run: async (p: QuittingPage) => {
      p.quitting();
      await p.applyRemoteStop('quit', 's1');
    },
  },
  {
    name: 'its stop heard first, the quit’s word arriving before the answer to end the session',
    run: async (p: QuittingPage) => {
      const ended = deferred<unknown>();
      page.handlers.end_session_tracking = () => ended.promise;
      const applying = p.applyRemoteStop('quit', 's1');
      await settle();
      p.quitting();
      ended.resolve(null);
      await applying;
    },
  },
  {
    name: 'while this window’s own stop is under way',
    run: async (p: QuittingPage) => {
      const answer = deferred<Answer>();
      page.route('POST', '/workspaces/w1/time/timer/stop', () => answer.promise);
      const stopping = p.stopAndRecord('w1', 'WEB');
      await settle();
      p.quitting();
      answer.resolve(fail(404, 'NO_RUNNING_TIMER'));
      await (await stopping).recorded;
    },
  },
  {
    name: 'while a switch’s stop is under way',
    run: async (p: QuittingPage) => {
      const answer = deferred<Answer>();
      page.route('POST', '/workspaces/w1/time/timer/stop', () => answer.promise);
      const switching = p.switchTo('APP-1');
      await settle(40);
      p.quitting();
      answer.resolve(ok({}));
      expect(p.startErrorText(await switching)).toBeNull();
    },
  },
  {
    name: 'while a switch asks for a section',
    run: async (p: QuittingPage) => {
      page.route('GET', '/workspaces/w1/projects/APP/tasks/APP-1/sections', ok({ sections: [{ id: 'a', name: 'A', position: 0, done: false }] }));
      const switching = p.switchTo('APP-1');
      await settle(40);
      expect(p.question()).not.toBeNull();
      p.quitting();
      await settle();
      expect(p.question()).toBeNull();
      expect(p.startErrorText(await switching)).toBeNull();
    },
  },
])('the program’s own quit counts the session, not the window: $name', async ({ run }) => {
  const p = await quittingPage();
  await run(p);
  await settle();
  expect(p.shown).toEqual([]);
  expect(p.running()).toBe(false);
  // No timer may start on the service once the program is on its way out, whoever asks.
  expect(p.startErrorText(await p.startTimer('w1', 'WEB', 'WEB-3').catch((e: unknown) => e))).toBeNull();
  expect(page.requests.filter((r) => r.path.endsWith('/timer/start'))).toEqual([]);
  // Nor does the day's total from the service, which the screen fetches once the timer stops.
  p.raiseDailyTotal(2200);
  expect(p.ledger()).toEqual({ date: '2025-06-10', totalSec: 1000, sessions: 1 });
});

it('a quit on another machine is announced and counted here', async () => {
  const p = await quittingPage();
  await p.applyRemoteStop('quit', 's1');
  await settle();
  expect(p.shown).toEqual(['Timer stopped from another device']);
  expect(p.ledger()).toEqual({ date: '2025-06-10', totalSec: 2200, sessions: 2 });
});

it('a switch whose start was already sent when the quit came stops that timer again and records nothing', async () => {
  const p = await quittingPage();
  page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
  const answer = deferred<Answer>();
  page.route('POST', '/workspaces/w1/time/timer/start', () => answer.promise);
  const switching = p.switchTo('APP-1');
  await settle(40);
  p.quitting();
  answer.resolve(ok({ id: 's2' }, 201));
  expect(p.startErrorText(await switching)).toBeNull();
  expect(page.requests.filter((r) => r.method === 'POST').map((r) => r.path.replace('/workspaces/w1/time/timer/', ''))).toEqual(['stop', 'start', 'stop']);
  expect(page.commands('start_tracking')).toEqual([]);
  expect(p.running()).toBe(false);
});
