import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { deferred } from '../testing/fakes';
import { fail, settle, testPage, type Answer, type TestPage } from '../testing/page';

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
  const { useSelectionStore } = await import('./selection');
  const { followQuit, stopAndRecord, stopNoticeFor } = await import('./stopAndRecord');
  const { kIdleTimer, useTimerStore } = await import('./timer');
  page.storage.setItem(K.dailyLedger, ledgerText({ date: '2025-06-10', totalSec: 1000, sessions: 1 }));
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
])('the program’s own quit counts the session, not the window: $name', async ({ run }) => {
  const p = await quittingPage();
  await run(p);
  await settle();
  expect(p.shown).toEqual([]);
  expect(p.running()).toBe(false);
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
