import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/fakes';
import { fail, ok, settle, testPage, type Answer, type TestPage } from '../testing/page';
import { K } from '../local/keys';
import { registerNoticeAsker, useRecordingNoticeStore } from '../stores/recordingNotice';
import { registerSectionAnswerer, useSectionPromptStore } from '../stores/sectionPrompt';
import { useSelectionStore } from '../stores/selection';
import { stopAndRecord } from '../stores/stopAndRecord';
import { kIdleTimer, startErrorText, startTimer, useTimerStore } from '../stores/timer';
import { formatTrayTitle, toggleTimerFromTray, trayActiveLabel, TrayTitleTicker } from './tray';

let page: TestPage;
beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  vi.useFakeTimers({ now: 1_750_000_000_000 });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
  page.storage.clear();
  useTimerStore.setState({ ...kIdleTimer, section: null, loading: false });
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const titles = () => page.commands('update_tray_title').map((a) => (a as { title: string | null }).title);

describe('the tray title', () => {
  it.each([
    [0, '00:00'],
    [59.9, '00:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [36_061, '10:01:01'],
    [-4, '00:00'],
  ])('%d s reads %s', (seconds, text) => {
    expect(formatTrayTitle(seconds)).toBe(text);
  });

  it('ticks from the anchor exactly while a timer runs, and clears when it stops', async () => {
    const ticker = new TrayTitleTicker();
    ticker.start();
    expect(titles()).toEqual([null]);
    useTimerStore.setState({ running: true, elapsed: 3598, elapsedBase: 3598, anchorMs: Date.now() });
    await vi.advanceTimersByTimeAsync(2000);
    expect(titles()).toEqual([null, '59:58', '59:59', '1:00:00']);
    expect(useTimerStore.getState().elapsed).toBe(3600);
    // A late tick catches up from the anchor rather than counting ticks.
    vi.setSystemTime(Date.now() + 10_000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(useTimerStore.getState().elapsed).toBe(3611);
    useTimerStore.setState({ ...kIdleTimer });
    await vi.advanceTimersByTimeAsync(3000);
    expect(titles().at(-1)).toBeNull();
    expect(titles()).toHaveLength(6);
    ticker.stop();
  });
});

describe('the tray menu and its start-stop item', () => {
  it.each([
    { task: null, running: false, section: null, label: null },
    { task: { id: 'WEB-2', code: 'WEB-2', title: 'Header ' }, running: false, section: null, label: 'WEB-2 Header' },
    { task: { id: 'WEB-2', code: 'WEB-2', title: 'Header' }, running: true, section: { name: 'Contrast' }, label: 'WEB-2 › Contrast' },
    { task: { id: 'WEB-2' }, running: true, section: { name: 'Contrast' }, label: 'WEB-2 › Contrast' },
  ])('label $label', ({ task, running, section, label }) => {
    expect(trayActiveLabel(task, running, section)).toBe(label);
  });

  const toast = () => {
    const shown: Array<[string, string | undefined]> = [];
    return { shown, show: (m: string, k?: string) => void shown.push([m, k]) };
  };

  it('without a chosen task says where to pick one', async () => {
    const t = toast();
    await toggleTimerFromTray(t);
    expect(t.shown).toEqual([['Pick a task in Trellion first', 'info']]);
  });

  it('starts the chosen task without questions, and stops and records a running one', async () => {
    page.storage.setItem(K.localOwner, 'alice');
    page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
    useSelectionStore.setState({ selectedWorkspace: { id: 'w1' }, selectedProject: { id: 'WEB' }, selectedTask: { id: 'WEB-2' } });
    page.route('POST', '/workspaces/w1/time/timer/start', ok({ id: 's1' }, 201));
    page.route('POST', '/workspaces/w1/time/timer/stop', fail(500, undefined, 'Service down'));
    const t = toast();
    await toggleTimerFromTray(t);
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: 's1' });
    await toggleTimerFromTray(t);
    expect(t.shown).toEqual([['Service down', 'error']]);
    page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
    useTimerStore.setState({ elapsed: 30 });
    await toggleTimerFromTray(t);
    await settle();
    expect(useTimerStore.getState().running).toBe(false);
    expect(JSON.parse(page.storage.getItem(K.dailyLedger)!)).toMatchObject({ totalSec: 30, sessions: 1 });
  });

  // The item chosen again before the service answered: one request, whichever way the timer goes.
  const kStart = '/workspaces/w1/time/timer/start';
  it.each([
    { name: 'two starts start one timer', running: false, path: kStart, answer: ok({ id: 's1' }, 201), held: 'service', after: { running: true, sessionId: 's1' }, ledger: null },
    // The store already runs the new timer while recording is being set up: not a stop yet.
    { name: 'a start setting up recording is left alone', running: false, path: kStart, answer: ok({ id: 's1' }, 201), held: 'start_tracking', after: { running: true, sessionId: 's1' }, ledger: null },
    { name: 'two stops count the session once', running: true, path: '/workspaces/w1/time/timer/stop', answer: ok({}), held: 'service', after: { running: false }, ledger: { totalSec: 1200, sessions: 1 } },
  ])('$name', async ({ running, path, answer, held, after, ledger }) => {
    page.storage.setItem(K.localOwner, 'alice');
    page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
    useSelectionStore.setState({ selectedWorkspace: { id: 'w1' }, selectedProject: { id: 'WEB' }, selectedTask: { id: 'WEB-2' } });
    if (running) useTimerStore.setState({ running: true, sessionId: 's0', workspaceId: 'w1', projectId: 'WEB', elapsed: 1200 });
    const answered = deferred<Answer>();
    const recording = deferred<unknown>();
    page.route('POST', path, held === 'service' ? () => answered.promise : answer);
    page.handlers.start_tracking = held === 'start_tracking' ? () => recording.promise : () => null;
    const t = toast();
    const first = toggleTimerFromTray(t);
    await settle(40);
    const second = toggleTimerFromTray(t);
    await settle(40);
    answered.resolve(answer);
    recording.resolve(null);
    await Promise.all([first, second]);
    await settle();
    expect(page.requests.filter((r) => r.method === 'POST' && r.path === path)).toHaveLength(1);
    expect(page.requests.filter((r) => r.method === 'POST' && r.path !== path)).toEqual([]);
    expect(useTimerStore.getState()).toMatchObject(after);
    expect(t.shown).toEqual([]);
    const stored = page.storage.getItem(K.dailyLedger);
    expect(stored && JSON.parse(stored)).toEqual(ledger && expect.objectContaining(ledger));
  });
  // A switch (a suggestion taken while a timer runs) whose start waits for the person: the Stop offered
  // for the running session stops it, and the switch gives up and closes its question.
  it.each([
    { name: 'a section', questions: () => useSectionPromptStore.getState().question },
    { name: 'the recording notice', questions: () => useRecordingNoticeStore.getState().question },
  ])('while a switch asks for $name, Stop stops what runs once and the switch gives up', async ({ name, questions }) => {
    page.storage.setItem(K.localOwner, 'alice');
    if (name === 'a section') page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
    page.route('GET', '/workspaces/w1/projects/APP/tasks/APP-1/sections', ok({ sections: [{ id: 'a', name: 'A', position: 0, done: false }] }));
    page.route('POST', '/workspaces/w1/time/timer/stop', ok({}));
    page.route('POST', '/workspaces/w1/time/timer/start', ok({ id: 's2' }, 201));
    const answerers = [registerSectionAnswerer(), registerNoticeAsker()];
    useSelectionStore.setState({ selectedWorkspace: { id: 'w1' }, selectedProject: { id: 'WEB' }, selectedTask: { id: 'WEB-2' } });
    useTimerStore.setState({ running: true, sessionId: 's0', workspaceId: 'w1', projectId: 'WEB', elapsed: 1200 });
    const switching = startTimer('w1', 'APP', 'APP-1', null, { beforeStart: () => stopAndRecord('w1', 'WEB') }).catch((e: unknown) => e);
    await settle(40);
    expect(questions()).not.toBeNull();

    const t = toast();
    await toggleTimerFromTray(t);
    await settle();
    expect(page.requests.filter((r) => r.method === 'POST').map((r) => r.path)).toEqual(['/workspaces/w1/time/timer/stop']);
    expect(useTimerStore.getState().running).toBe(false);
    expect(JSON.parse(page.storage.getItem(K.dailyLedger)!)).toMatchObject({ totalSec: 1200, sessions: 1 });
    expect(questions()).toBeNull();
    expect(startErrorText(await switching)).toBeNull();
    expect(t.shown).toEqual([]);
    answerers.forEach((off) => off());
  });
});
