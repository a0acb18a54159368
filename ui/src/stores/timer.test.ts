import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { K } from '../local/keys';
import { deferred } from '../testing/fakes';
import { fail, ok, settle, testPage, type Answer, type TestPage } from '../testing/page';
import { answerRecordingNotice, registerNoticeAsker, useRecordingNoticeStore } from './recordingNotice';
import { answerSection, registerSectionAnswerer, useSectionPromptStore } from './sectionPrompt';
import { useSelectionStore } from './selection';
import {
  adoptIntoTimerStore,
  announceAdoption,
  kIdleTimer,
  kNoteNotSavedNoTimer,
  onAdoptionNotice,
  resyncRunningTimer,
  startErrorText,
  startTimer,
  stopTimer,
  timerCounters,
  useTimerStore,
  type RunningTimer,
} from './timer';

let page: TestPage;
const W = '/workspaces/w1';
const timerRecord = (over: Record<string, unknown> = {}) => ({
  id: 'sess-old',
  workspaceId: 'w1',
  projectCode: 'WEB',
  taskCode: 'WEB-1',
  taskTitle: 'Old task',
  startedAt: new Date(Date.now() - 90_000).toISOString(),
  ...over,
});
const sections = (...list: Array<[string, boolean]>) =>
  ok({ sections: list.map(([id, done], i) => ({ id, name: `Section ${id}`, position: i, done })) });

beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());

let unregister: Array<() => void> = [];
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
  page.storage.clear();
  page.storage.setItem(K.localOwner, 'alice');
  page.storage.setItem(`${K.recordingNoticePrefix}alice`, '3');
  useTimerStore.setState({ ...kIdleTimer, section: null, loading: false });
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  page.handlers.start_tracking = () => null;
  unregister = [registerSectionAnswerer(), registerNoticeAsker()];
});
afterEach(() => {
  unregister.forEach((u) => u());
  vi.restoreAllMocks();
});

/** Answers the section question with `choice` as soon as it is asked. */
function answerSectionsWith(choice: string | null) {
  return useSectionPromptStore.subscribe((s) => {
    if (s.question) queueMicrotask(() => answerSection(choice ? { id: choice, name: `Section ${choice}` } : null));
  });
}

const serviceLog = () => page.requests.map((r) => `${r.method} ${r.path.replace(W, '')}${r.body && Object.keys(r.body).length ? ' ' + JSON.stringify(r.body) : ''}`);

describe('starting a timer', () => {
  interface Row {
    name: string;
    current?: Answer;
    start: Answer[];
    sections?: Answer;
    section?: string;
    pick?: string | null;
    expected: { log: string[]; running: boolean; sessionId?: string; sectionId?: string | null; error?: string | null };
  }
  const started = (id: string, sectionId?: string) => ok({ id, sectionId: sectionId ?? null, sectionName: sectionId ? `Section ${sectionId}` : null }, 201);
  const rows: Row[] = [
    {
      name: 'a fresh start',
      start: [started('s1')],
      expected: {
        log: ['GET /time/timer/current', 'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}'],
        running: true,
        sessionId: 's1',
      },
    },
    {
      name: 'the same task already running is adopted without a start',
      current: ok(timerRecord({ taskCode: 'WEB-2' })),
      start: [],
      expected: { log: ['GET /time/timer/current'], running: true, sessionId: 'sess-old' },
    },
    {
      name: 'another task running is stopped first',
      current: ok(timerRecord()),
      sections: ok({ sections: [] }),
      start: [started('s2')],
      expected: {
        log: [
          'GET /time/timer/current',
          'GET /projects/WEB/tasks/WEB-2/sections',
          'POST /time/timer/stop',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}',
        ],
        running: true,
        sessionId: 's2',
      },
    },
    {
      name: 'SECTION_REQUIRED asks and starts with the chosen section',
      start: [fail(409, 'SECTION_REQUIRED'), started('s3', 'b')],
      pick: 'b',
      expected: {
        log: [
          'GET /time/timer/current',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"b","source":"desktop"}',
        ],
        running: true,
        sessionId: 's3',
        sectionId: 'b',
      },
    },
    {
      name: 'SECTION_REQUIRED answered "Not now" ends silently',
      start: [fail(409, 'SECTION_REQUIRED')],
      pick: null,
      expected: { log: ['GET /time/timer/current', 'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}'], running: false, error: null },
    },
    {
      name: 'a done section on a task without sections any more starts the whole task',
      section: 'a',
      start: [fail(409, 'SECTION_DONE'), started('s4')],
      sections: ok({ sections: [] }),
      expected: {
        log: [
          'GET /time/timer/current',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"a","source":"desktop"}',
          'GET /projects/WEB/tasks/WEB-2/sections',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}',
        ],
        running: true,
        sessionId: 's4',
        sectionId: null,
      },
    },
    {
      name: 'a section the service says is done while it is open fails with its message',
      section: 'a',
      start: [{ status: 409, body: { message: 'That section is closed.', error: 'SECTION_DONE' } }],
      sections: sections(['a', false]),
      expected: {
        log: [
          'GET /time/timer/current',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"a","source":"desktop"}',
          'GET /projects/WEB/tasks/WEB-2/sections',
        ],
        running: false,
        error: 'That section is closed.',
      },
    },
    {
      name: 'a section that is gone asks again among the open ones',
      section: 'x',
      start: [fail(404, 'SECTION_NOT_FOUND'), started('s5', 'b')],
      sections: sections(['a', true], ['b', false]),
      pick: 'b',
      expected: {
        log: [
          'GET /time/timer/current',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"x","source":"desktop"}',
          'GET /projects/WEB/tasks/WEB-2/sections',
          'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"b","source":"desktop"}',
        ],
        running: true,
        sessionId: 's5',
        sectionId: 'b',
      },
    },
    {
      name: 'any other refusal fails the start',
      start: [fail(404, 'TASK_NOT_FOUND', 'No such task.')],
      expected: {
        log: ['GET /time/timer/current', 'POST /time/timer/start {"projectCode":"WEB","taskCode":"WEB-2","source":"desktop"}'],
        running: false,
        error: 'No such task.',
      },
    },
  ];

  it.each(rows)('$name', async (row) => {
    page.route('GET', `${W}/time/timer/current`, row.current ?? ok(null));
    const starts = [...row.start];
    page.route('POST', `${W}/time/timer/start`, () => starts.shift() ?? fail(500));
    page.route('POST', `${W}/time/timer/stop`, ok({}));
    if (row.sections) page.route('GET', `${W}/projects/WEB/tasks/WEB-2/sections`, row.sections);
    const off = answerSectionsWith(row.pick ?? null);

    const outcome = await startTimer('w1', 'WEB', 'WEB-2', row.section ?? null).then(
      () => undefined,
      (err: unknown) => startErrorText(err),
    );
    off();

    expect(serviceLog()).toEqual(row.expected.log);
    expect(outcome).toBe(row.expected.error);
    const s = useTimerStore.getState();
    expect(s.running).toBe(row.expected.running);
    expect(s.loading).toBe(false);
    expect(timerCounters().actionsInFlight).toBe(0);
    if (row.expected.running) {
      expect(s.sessionId).toBe(row.expected.sessionId);
      expect(s.section?.id ?? null).toBe(row.expected.sectionId ?? null);
      expect(page.commands()).toEqual(['start_session_tracking', 'start_tracking']);
      expect(page.commands('start_tracking')).toEqual([{ sessionId: row.expected.sessionId, taskId: 'WEB-2', workspaceId: 'w1' }]);
    } else {
      expect(page.commands('start_tracking')).toEqual([]);
    }
  });

  it('adopts the running session with its elapsed time', async () => {
    page.route('GET', `${W}/time/timer/current`, ok(timerRecord({ taskCode: 'WEB-2', sectionId: 'a' })));
    await startTimer('w1', 'WEB', 'WEB-2');
    expect(useTimerStore.getState()).toMatchObject({ elapsed: 90, elapsedBase: 90, section: { id: 'a', name: 'Section' } });
  });

  it('a refused recording notice sends nothing', async () => {
    page.storage.removeItem(`${K.recordingNoticePrefix}alice`);
    const off = useRecordingNoticeStore.subscribe((s) => s.question !== null && queueMicrotask(() => answerRecordingNotice(false)));
    await expect(startTimer('w1', 'WEB', 'WEB-2')).rejects.toThrow('Timer not started. Nothing was recorded.');
    off();
    expect(page.requests).toEqual([]);
    expect(page.commands('set_recording_allowed')).toEqual([]);
  });

  it('accepting the notice stores it for the owner, reports the consent and starts', async () => {
    page.storage.removeItem(`${K.recordingNoticePrefix}alice`);
    page.route('POST', `${W}/time/timer/start`, ok({ id: 's1' }, 201));
    const off = useRecordingNoticeStore.subscribe((s) => s.question !== null && queueMicrotask(() => answerRecordingNotice(true)));
    await startTimer('w1', 'WEB', 'WEB-2');
    off();
    expect(page.storage.getItem(`${K.recordingNoticePrefix}alice`)).toBe('3');
    expect(page.commands('set_recording_allowed')).toEqual([{ allowed: true }]);
    expect(useTimerStore.getState().running).toBe(true);
  });

  it('a failed start_tracking stops the service timer again and reports the error', async () => {
    page.route('POST', `${W}/time/timer/start`, ok({ id: 's1' }, 201));
    page.route('POST', `${W}/time/timer/stop`, ok({}));
    page.handlers.start_tracking = () => Promise.reject('The activity store is locked.');
    const err = await startTimer('w1', 'WEB', 'WEB-2').catch((e: unknown) => e);
    expect(startErrorText(err)).toBe('The activity store is locked.');
    expect(serviceLog().at(-1)).toBe('POST /time/timer/stop');
    expect(useTimerStore.getState().running).toBe(false);
    expect(page.commands()).toContain('end_session_tracking');
  });

  // One start or stop at a time, whichever control asks: a start asked for meanwhile is given up silently.
  it.each([
    {
      name: 'the section question is open',
      busy: () => {
        page.route('POST', `${W}/time/timer/start`, fail(409, 'SECTION_REQUIRED'));
        return { first: startTimer('w1', 'WEB', 'WEB-2'), finish: () => answerSection(null), givenUp: true };
      },
    },
    {
      name: 'a start waits for the service',
      busy: () => {
        const answer = deferred<Answer>();
        page.route('POST', `${W}/time/timer/start`, () => answer.promise);
        return { first: startTimer('w1', 'WEB', 'WEB-2'), finish: () => answer.resolve(ok({ id: 's1' }, 201)), givenUp: false };
      },
    },
    {
      name: 'a stop waits for the service',
      busy: () => {
        useTimerStore.setState({ running: true, sessionId: 's0', workspaceId: 'w1', projectId: 'WEB', elapsed: 60 });
        const answer = deferred<Answer>();
        page.route('POST', `${W}/time/timer/stop`, () => answer.promise);
        return { first: stopTimer('w1', 'WEB'), finish: () => answer.resolve(ok({})), givenUp: false };
      },
    },
  ])('a start while $name is given up silently and sends nothing', async ({ busy }) => {
    const { first, finish, givenUp } = busy();
    const outcome = first.then(
      () => 'done',
      (e: unknown) => (startErrorText(e) === null ? 'given up' : e),
    );
    await settle(40);
    const sent = serviceLog();
    const second = await startTimer('w1', 'WEB', 'WEB-3').catch((e: unknown) => e);
    expect(second).toBeInstanceOf(Error);
    expect(startErrorText(second)).toBeNull();
    expect(serviceLog()).toEqual(sent);
    finish();
    expect(await outcome).toBe(givenUp ? 'given up' : 'done');
    expect(serviceLog().filter((r) => r.includes('WEB-3'))).toEqual([]);
  });

  it('switching runs the step before the start after the section is settled', async () => {
    const order: string[] = [];
    page.route('GET', `${W}/projects/WEB/tasks/WEB-2/sections`, () => (order.push('sections'), sections(['a', false], ['b', false])));
    page.route('POST', `${W}/time/timer/start`, (body) => (order.push(`start ${JSON.stringify(body)}`), ok({ id: 's9', sectionId: 'b' }, 201)));
    const off = answerSectionsWith('b');
    await startTimer('w1', 'WEB', 'WEB-2', null, { beforeStart: async () => void order.push('beforeStart') });
    off();
    expect(order).toEqual(['sections', 'beforeStart', 'start {"projectCode":"WEB","taskCode":"WEB-2","sectionId":"b","source":"desktop"}']);
  });
});

describe('stopping a timer', () => {
  const running = () =>
    useTimerStore.setState({ running: true, sessionId: 's1', workspaceId: 'w1', projectId: 'WEB', elapsed: 60, elapsedBase: 60, anchorMs: Date.now() });

  const noTimer = fail(404, 'NO_RUNNING_TIMER');
  it.each([
    { name: 'a stop with a note', answer: ok({}), note: '  fixed the header  ', body: { notes: 'fixed the header' }, error: null, kept: false },
    { name: 'a blank note sends {}', answer: ok({}), note: '   ', body: {}, error: null, kept: false },
    { name: 'a 404 still ends the local session', answer: noTimer, note: null, body: {}, error: null, kept: false },
    // Stopped elsewhere meanwhile: stopped here too, but the note went nowhere and the person is told.
    { name: 'a 404 with a note ends it and says so', answer: noTimer, note: 'fixed', body: { notes: 'fixed' }, error: kNoteNotSavedNoTimer, kept: false },
    { name: 'another failure keeps the timer', answer: fail(500, undefined, 'Service down'), note: null, body: {}, error: 'Service down', kept: true },
  ])('$name', async ({ answer, note, body, error, kept }) => {
    running();
    useSelectionStore.setState({ selectedWorkspace: { id: 'w-other' }, selectedProject: { id: 'OTHER' } });
    page.route('POST', `${W}/time/timer/stop`, answer);
    const outcome = await stopTimer('w-other', 'OTHER', note).then(
      () => null,
      (e: Error) => e.message,
    );
    expect(outcome).toBe(error);
    // The timer's own workspace, never the selection.
    expect(page.requests).toEqual([{ method: 'POST', path: `${W}/time/timer/stop`, body }]);
    expect(useTimerStore.getState().running).toBe(kept);
    expect(page.commands()).toEqual(kept ? [] : ['stop_tracking', 'end_session_tracking']);
    expect(timerCounters()).toMatchObject({ actionsInFlight: 0, stopsInFlight: 0 });
  });

  it('cuts a long note after 2,000 characters without splitting one', async () => {
    running();
    page.route('POST', `${W}/time/timer/stop`, ok({}));
    await stopTimer('w1', 'WEB', 'a'.repeat(1999) + '😀😀');
    const notes = (page.requests[0]!.body as { notes: string }).notes;
    expect(Array.from(notes)).toHaveLength(2000);
    expect(notes.endsWith('a😀')).toBe(true);
  });
});

describe('re-syncs and adoption', () => {
  const held = (over: Partial<RunningTimer> = {}): RunningTimer => ({
    id: 'sess-x',
    workspaceId: 'w2',
    projectCode: 'APP',
    taskCode: 'APP-7',
    taskTitle: '',
    sectionId: null,
    sectionName: null,
    elapsed: 100,
    observedAtMs: Date.now() - 5_400,
    ...over,
  });

  it('adopts a held timer, advancing its elapsed time, and the selection follows', async () => {
    useSelectionStore.setState({ selectedWorkspace: { id: 'w1', name: 'One' }, selectedProject: { id: 'WEB' }, selectedTask: { id: 'WEB-1' } });
    page.handlers.sync_running_timer = () => ({ running: held(), holding: true, needsNotice: false });
    const adopted = await resyncRunningTimer();
    expect(adopted?.id).toBe('sess-x');
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: 'sess-x', workspaceId: 'w2', projectId: 'APP', elapsed: 105 });
    expect(useSelectionStore.getState()).toMatchObject({
      selectedWorkspace: { id: 'w2' },
      selectedProject: { id: 'APP' },
      selectedTask: { id: 'APP-7', title: 'APP-7' },
    });
  });

  it.each([
    {
      name: 'an answer that arrives after a start began is dropped',
      during: async () => {
        page.route('POST', `${W}/time/timer/start`, ok({ id: 's-local' }, 201));
        await startTimer('w1', 'WEB', 'WEB-2');
      },
    },
    {
      name: 'an answer that arrives while a stop runs is dropped',
      during: async () => {
        useTimerStore.setState({ running: true, sessionId: 's-local', workspaceId: 'w1', projectId: 'WEB' });
        page.route('POST', `${W}/time/timer/stop`, ok({}));
        await stopTimer('w1', 'WEB');
      },
    },
  ])('$name', async ({ during }) => {
    const answer = deferred<unknown>();
    page.handlers.sync_running_timer = () => answer.promise;
    const resync = resyncRunningTimer();
    await during();
    answer.resolve({ running: held(), holding: true, needsNotice: false });
    expect(await resync).toBeNull();
    expect(useTimerStore.getState().sessionId).not.toBe('sess-x');
  });

  it('adoption is refused while a start is under way and for the session already running', async () => {
    const current = deferred<Answer>();
    page.route('GET', `${W}/time/timer/current`, () => current.promise);
    page.route('POST', `${W}/time/timer/start`, ok({ id: 's-local' }, 201));
    const start = startTimer('w1', 'WEB', 'WEB-2');
    await settle(20);
    expect(adoptIntoTimerStore(held())).toBe(false);
    current.resolve(ok(null));
    await start;
    expect(adoptIntoTimerStore(held({ id: 's-local' }))).toBe(false);
  });

  it('a start waiting on the section question gives itself up when a timer was adopted meanwhile', async () => {
    page.route('POST', `${W}/time/timer/start`, fail(409, 'SECTION_REQUIRED'));
    const start = startTimer('w1', 'WEB', 'WEB-2').catch((e: unknown) => e);
    await settle(40);
    expect(timerCounters().actionsInFlight).toBe(0);
    expect(adoptIntoTimerStore(held())).toBe(true);
    answerSection({ id: 'a', name: 'A' });
    expect(startErrorText(await start)).toBeNull();
    expect(page.requests.filter((r) => r.path.endsWith('/start'))).toHaveLength(1);
    expect(useTimerStore.getState().sessionId).toBe('sess-x');
  });

  it('a timer that needs the notice is adopted after the user accepts it', async () => {
    page.storage.removeItem(`${K.recordingNoticePrefix}alice`);
    const answers = [
      { running: held(), holding: false, needsNotice: true },
      { running: held(), holding: true, needsNotice: false },
    ];
    page.handlers.sync_running_timer = () => answers.shift();
    const off = useRecordingNoticeStore.subscribe((s) => s.question !== null && queueMicrotask(() => answerRecordingNotice(true)));
    expect((await resyncRunningTimer())?.id).toBe('sess-x');
    off();
    expect(page.commands()).toEqual(['sync_running_timer', 'set_recording_allowed', 'sync_running_timer']);
  });

  // The native side announces an adoption before it answers the re-sync that caused it; the event's own
  // re-sync then usually finds the timer already taken into the store by that first one.
  it.each([
    { name: 'announced before another re-sync adopts it', announceFirst: true, id: 'sess-a' },
    { name: 'announced after another re-sync adopted it', announceFirst: false, id: 'sess-b' },
  ])('the adoption notice shows once when $name', async ({ announceFirst, id }) => {
    const shown: string[] = [];
    const off = onAdoptionNotice((r) => shown.push(r.id));
    const status = { running: held({ id }), holding: true, needsNotice: false };
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let asked = 0;
    page.handlers.sync_running_timer = () => answers[asked++]!.promise;
    const other = resyncRunningTimer();
    const event = async () => {
      announceAdoption(held({ id }));
      announceAdoption(await resyncRunningTimer());
    };
    const own = announceFirst ? event() : null;
    answers[0]!.resolve(status);
    expect((await other)?.id).toBe(id);
    answers[1]!.resolve(status);
    await (own ?? event());
    // Announced again (another look at the same session): not shown twice.
    announceAdoption(held({ id }));
    off();
    expect(shown).toEqual([id]);
    expect(useTimerStore.getState().sessionId).toBe(id);
  });
});
