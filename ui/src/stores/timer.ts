// The running timer as this window knows it, and the start, stop and re-sync flows around it.
import { create } from 'zustand';
import { errorText, invoke, invokeQuietly } from '../bridge/native';
import { ApiError } from '../service/api';
import {
  loadCurrentSession,
  loadSections,
  noteForService,
  sectionOf,
  startTimerOnService,
  stopTimerOnService,
  type Section,
  type SectionRecord,
} from '../service/timer';
import { answerRecordingNotice, ensureNoticeAccepted } from './recordingNotice';
import { answerSection, askForSection, isSectionQuestionOpen } from './sectionPrompt';
import { followRunningTimer } from './selection';

export type { Section } from '../service/timer';

export interface TimerState {
  running: boolean;
  sessionId: string | null;
  workspaceId: string | null;
  projectId: string | null;
  elapsed: number;
  elapsedBase: number;
  anchorMs: number | null;
  loading: boolean;
  section: Section | null;
  startTimer: typeof startTimer;
  stopTimer: typeof stopTimer;
}

export const kIdleTimer = {
  running: false,
  sessionId: null,
  workspaceId: null,
  projectId: null,
  elapsed: 0,
  elapsedBase: 0,
  anchorMs: null,
} satisfies Partial<TimerState>;

export const useTimerStore = create<TimerState>()(() => ({
  ...kIdleTimer,
  loading: false,
  section: null,
  startTimer: (...args) => startTimer(...args),
  stopTimer: (...args) => stopTimer(...args),
}));
/** The store by the name the rest of the interface uses. */
export const TimerStore = useTimerStore;

// Beside the store: the generation (raised at the start and end of every start and stop and at every
// adoption), starts and stops under way, and stops under way.
const counters = { generation: 0, actionsInFlight: 0, stopsInFlight: 0 };
export const timerCounters = (): Readonly<typeof counters> => ({ ...counters });

function runningState(sessionId: string, elapsed: number, workspaceId: string, projectId: string) {
  const e = Math.max(0, Math.floor(elapsed));
  return {
    running: true,
    sessionId,
    workspaceId,
    projectId,
    elapsed: e,
    elapsedBase: e,
    anchorMs: Date.now(),
  };
}

/** A start that was given up; never shown to the user. */
export class StartCancelled extends Error {
  override name = 'StartCancelled';
  constructor() {
    super('Timer not started.');
  }
}

export const kNoticeRefused = 'Timer not started. Nothing was recorded.';

/** The text a caller shows for a failed start, or null for a start that was given up. */
export function startErrorText(err: unknown): string | null {
  if (err instanceof StartCancelled) return null;
  if (err instanceof Error && err.message) return err.message;
  return 'Failed to start timer';
}

const messageOf = (err: unknown, fallback: string) => errorText(err, fallback);

/** `taskLabel`: the task code, then " › " and the section's name when there is one. */
export function taskLabel(taskCode: string, section?: { name: string } | null): string {
  return section ? `${taskCode} › ${section.name}` : taskCode;
}

export async function beginLocalTracking(workspaceId: string, sessionId: string, taskCode: string): Promise<void> {
  try {
    await invoke('start_session_tracking', { workspaceId, sessionId });
  } catch (err) {
    console.warn('[Session] Failed to start session tracking:', err);
  }
  try {
    await invoke('start_tracking', { sessionId, taskId: taskCode, workspaceId });
  } catch (err) {
    throw new Error(messageOf(err, 'Could not start recording.'), { cause: err });
  }
}

export interface StartOptions {
  /** Runs after the section is settled and before the service start (switching from a running timer). */
  beforeStart?: () => Promise<unknown>;
}

// The start under way, from its notice to its end: one at a time, whichever control asks. While it waits
// for the person's answer (the notice, a section) it holds that question's close, and may be given up.
interface Start {
  run: Promise<void>;
  closeQuestion: (() => void) | null;
  givenUp: boolean;
}
let starting: Start | null = null;

// Set once the program's quit sequence has taken over: from then on no timer starts from this page.
let quitting = false;

/** The start under way, or null. */
export const startUnderWay = (): Promise<void> | null => starting?.run ?? null;

/**
 * Gives up the start under way when it waits for the person's answer: its question closes and it ends as
 * `StartCancelled`. Answers whether it did; a start busy with the service or the native side goes on.
 */
export function giveUpWaitingStart(): boolean {
  const start = starting;
  if (!start?.closeQuestion) return false;
  start.givenUp = true;
  start.closeQuestion();
  return true;
}

/** The program is quitting: no start request leaves this page any more, and a waiting start gives up. */
export function refuseStartsForQuit(): void {
  quitting = true;
  giveUpWaitingStart();
}

function goOnStarting(start: Start): void {
  if (quitting || start.givenUp) throw new StartCancelled();
}

/** The person's answer to a question the start asks; `close` settles it when the start is given up. */
async function answerOf<A>(start: Start, ask: () => Promise<A>, close: () => void): Promise<A> {
  goOnStarting(start);
  let answer: A;
  start.closeQuestion = close;
  try {
    answer = await ask();
  } finally {
    start.closeQuestion = null;
  }
  goOnStarting(start);
  return answer;
}

/** Starts a timer; one asked for while a start or a stop is under way is given up (`StartCancelled`). */
export function startTimer(
  workspaceId: string,
  projectId: string,
  taskId: string,
  sectionId?: string | null,
  options: StartOptions = {},
): Promise<void> {
  if (quitting || starting || counters.stopsInFlight > 0) return Promise.reject(new StartCancelled());
  const start: Start = { run: Promise.resolve(), closeQuestion: null, givenUp: false };
  start.run = startOnce(start, workspaceId, projectId, taskId, sectionId, options).finally(() => {
    starting = null;
  });
  starting = start;
  return start.run;
}

async function startOnce(
  start: Start,
  workspaceId: string,
  projectId: string,
  taskId: string,
  sectionId: string | null | undefined,
  options: StartOptions,
): Promise<void> {
  if (!(await answerOf(start, ensureNoticeAccepted, () => answerRecordingNotice(false)))) throw new Error(kNoticeRefused);
  if (isSectionQuestionOpen()) throw new StartCancelled();

  const w = workspaceId;
  const p = projectId;
  const t = taskId;
  let section: string | null = sectionId ?? null;
  let counted = true;
  counters.generation++;
  counters.actionsInFlight++;
  useTimerStore.setState({ loading: true });

  // The question suspends the start: while the user picks, adoption and re-syncs may run.
  const ask = async (sections?: SectionRecord[]): Promise<Section> => {
    const before = useTimerStore.getState().sessionId;
    useTimerStore.setState({ loading: false });
    counters.actionsInFlight--;
    counted = false;
    let chosen: Section | null;
    try {
      chosen = await answerOf(
        start,
        () => askForSection({ workspaceId: w, projectId: p, taskId: t, ...(sections ? { sections } : {}) }),
        () => answerSection(null),
      );
    } finally {
      counters.actionsInFlight++;
      counted = true;
    }
    if (useTimerStore.getState().sessionId !== before) throw new StartCancelled();
    useTimerStore.setState({ loading: true });
    if (!chosen) throw new StartCancelled();
    return chosen;
  };

  // A start request leaves only while the start is still wanted.
  const sendStart = (s: string | null) => {
    goOnStarting(start);
    return startTimerOnService(w, p, t, s);
  };

  const resolveSection = async (s: string | null): Promise<string | null> => {
    let list: SectionRecord[];
    try {
      list = (await loadSections(w, p, t)).sections;
    } catch {
      return s;
    }
    if (list.length === 0) return null;
    if (s && list.some((x) => x.id === s && !x.done)) return s;
    return (await ask(list)).id;
  };

  try {
    console.log('[Timer] Starting timer:', { workspaceId: w, projectId: p, taskId: t });
    let resolved = false;
    if (options.beforeStart) {
      section = await resolveSection(section);
      resolved = true;
      await options.beforeStart();
    }

    let current = null;
    try {
      current = await loadCurrentSession(w, p);
    } catch {
      console.log('[Timer] No active session found, starting new one');
    }
    if (current) {
      if (current.taskId === t) {
        console.log('[Timer] Found existing active session:', current.id);
        goOnStarting(start);
        useTimerStore.setState({ ...runningState(current.id, current.elapsed, w, p), section: current.section });
        try {
          await beginLocalTracking(w, current.id, current.taskId);
        } catch (err) {
          // Nothing records here: show the timer as stopped rather than "Tracking".
          invokeQuietly('end_session_tracking');
          useTimerStore.setState({ ...kIdleTimer });
          throw err;
        }
        return;
      }
      if (!resolved) section = await resolveSection(section);
      console.log('[Timer] Active session is for another task — stopping it before starting', {
        activeTaskId: current.taskId,
        requestedTaskId: t,
      });
      try {
        await stopTimerOnService(w, null);
      } catch (err) {
        console.warn('[Timer] Failed to stop stale session:', err);
      }
    }

    let started;
    try {
      started = await sendStart(section);
    } catch (first) {
      const code = first instanceof ApiError ? first.code : undefined;
      if (first instanceof ApiError && code === 'SECTION_REQUIRED' && first.statusCode === 409) {
        section = (await ask()).id;
      } else if ((code === 'SECTION_DONE' || code === 'SECTION_NOT_FOUND') && section) {
        let list: SectionRecord[];
        try {
          list = (await loadSections(w, p, t)).sections;
        } catch {
          throw first;
        }
        const named = section;
        if (list.length === 0) section = null;
        else if (list.some((x) => x.id === named && !x.done)) throw first;
        else section = (await ask(list)).id;
      } else {
        throw first;
      }
      started = await sendStart(section);
    }

    console.log('[Timer] Start response:', JSON.stringify(started.answer ?? null));
    if (quitting) {
      // The quit's own stop may have reached the service before this start did: leave nothing running.
      await stopTimerOnService(w, null).catch((err: unknown) => console.warn('[Timer] Could not stop the timer after the quit:', err));
      throw new StartCancelled();
    }
    useTimerStore.setState({ ...runningState(started.id, 0, w, p), section: started.section });
    try {
      await beginLocalTracking(w, started.id, t);
    } catch (err) {
      // The service would count time that nothing records: stop its timer again and say so.
      try {
        await stopTimerOnService(w, null);
      } catch (stopErr) {
        console.warn('[Timer] Could not stop the timer after recording failed:', stopErr);
      }
      invokeQuietly('end_session_tracking');
      useTimerStore.setState({ ...kIdleTimer });
      throw err;
    }
    console.log('[Timer] Timer started, session:', started.id);
  } catch (err) {
    if (err instanceof StartCancelled) throw err;
    console.error('[Timer] Start error:', messageOf(err, 'Failed to start timer'));
    throw err;
  } finally {
    if (counted) counters.actionsInFlight--;
    counters.generation++;
    useTimerStore.setState({ loading: false });
  }
}

export interface StopResult {
  /** Settles once the native side has ended the session (its failure is only logged). */
  sessionEnded: Promise<void>;
}

export const kNoteNotSavedNoTimer = 'The timer had already stopped, so your note was not saved.';

/** A stop with a note that found no running timer on the service: the timer has stopped here all the same. */
export class NoteNotSaved extends Error {
  constructor(readonly stopped: StopResult) {
    super(kNoteNotSavedNoTimer);
    this.name = 'NoteNotSaved';
  }
}

/** Stops the timer; a note that found no timer to go with fails with `NoteNotSaved` once it has stopped. */
export async function stopTimer(workspaceId: string, projectId: string, note?: string | null): Promise<StopResult> {
  const s = useTimerStore.getState();
  const w = s.running && s.workspaceId ? s.workspaceId : workspaceId;
  const p = s.running && s.projectId ? s.projectId : projectId;
  counters.generation++;
  counters.actionsInFlight++;
  counters.stopsInFlight++;
  useTimerStore.setState({ loading: true });
  try {
    console.log('[Timer] Stopping timer:', { workspaceId: w, projectId: p });
    let found = true;
    try {
      await stopTimerOnService(w, note);
    } catch (err) {
      if (!(err instanceof ApiError && err.statusCode === 404)) throw err;
      console.warn('[Timer] No server session to stop — clearing local state');
      found = false;
    }
    try {
      await invoke('stop_tracking');
    } catch (err) {
      throw new Error(messageOf(err, 'Failed to stop timer'), { cause: err });
    }
    const sessionEnded = invoke('end_session_tracking').then(
      () => {},
      (err: unknown) => console.warn('[Session] Failed to end session tracking:', err),
    );
    useTimerStore.setState({ ...kIdleTimer });
    console.log('[Timer] Timer stopped');
    if (!found && noteForService(note) !== '') throw new NoteNotSaved({ sessionEnded });
    return { sessionEnded };
  } catch (err) {
    console.error('[Timer] Stop error:', messageOf(err, 'Failed to stop timer'));
    throw err;
  } finally {
    counters.actionsInFlight--;
    counters.stopsInFlight--;
    counters.generation++;
    useTimerStore.setState({ loading: false });
  }
}

/** The service's running timer as the native side keeps it. */
export interface RunningTimer {
  id: string;
  workspaceId: string;
  projectCode: string;
  taskCode: string;
  taskTitle?: string | null;
  sectionId?: string | null;
  sectionName?: string | null;
  startedAt?: string | null;
  elapsed: number;
  observedAtMs: number;
}

export interface RunningTimerStatus {
  running: RunningTimer | null;
  holding: boolean;
  needsNotice: boolean;
}

function isRunningTimer(v: unknown): v is RunningTimer {
  const r = v as RunningTimer;
  return (
    typeof v === 'object' &&
    v !== null &&
    typeof r.id === 'string' &&
    r.id !== '' &&
    typeof r.workspaceId === 'string' &&
    typeof r.projectCode === 'string' &&
    typeof r.taskCode === 'string'
  );
}

const finite = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// Records a running session that an adopted one replaces (set by the daily ledger's side).
let recordReplacedSession: (() => void) | null = null;
export function onSessionReplaced(record: () => void): void {
  recordReplacedSession = record;
}

export function adoptIntoTimerStore(r: RunningTimer): boolean {
  const s = useTimerStore.getState();
  if (counters.actionsInFlight > 0 || (s.running && s.sessionId === r.id)) return false;
  // A timer started elsewhere ended ours on the service; its stop notice may not have come yet.
  if (s.running) recordReplacedSession?.();
  counters.generation++;
  const since = Math.max(0, Math.floor((Date.now() - finite(r.observedAtMs)) / 1000));
  useTimerStore.setState({
    ...runningState(r.id, finite(r.elapsed) + since, r.workspaceId, r.projectCode),
    section: sectionOf(r.sectionId, r.sectionName),
    loading: false,
  });
  followRunningTimer(r.workspaceId, r.projectCode, {
    id: r.taskCode,
    title: r.taskTitle ? r.taskTitle : r.taskCode,
  });
  showAdoptionNotice();
  return true;
}

// The adoption notice. The native side announces each timer it takes on, usually before it answers the
// re-sync that made it do so, and any re-sync may be the one that takes the session into the store: the
// notice shows once per session, as soon as it is both announced and in the store.
const adoption = {
  show: null as ((r: RunningTimer) => void) | null,
  announced: null as RunningTimer | null,
  shownFor: null as string | null,
};

function showAdoptionNotice(): void {
  const r = adoption.announced;
  const s = useTimerStore.getState();
  if (!r || !adoption.show || !s.running || s.sessionId !== r.id || adoption.shownFor === r.id) return;
  adoption.shownFor = r.id;
  adoption.show(r);
}

/** Registers what shows the adoption notice; the returned function unregisters it. */
export function onAdoptionNotice(show: (r: RunningTimer) => void): () => void {
  adoption.show = show;
  return () => {
    if (adoption.show === show) adoption.show = null;
  };
}

/** A timer the native side took on ("brannoval:timer-adopted"); anything else is ignored. */
export function announceAdoption(r: unknown): void {
  if (!isRunningTimer(r)) return;
  adoption.announced = r;
  showAdoptionNotice();
}

type ResyncRound = RunningTimer | null | 'needs-notice';

async function resyncRound(): Promise<ResyncRound> {
  const generation = counters.generation;
  let status: RunningTimerStatus | null;
  try {
    status = await invoke<RunningTimerStatus | null>('sync_running_timer');
  } catch {
    status = null;
  }
  if (!status || typeof status !== 'object' || generation !== counters.generation || counters.actionsInFlight > 0) {
    return null;
  }
  if (status.running && status.holding) {
    return isRunningTimer(status.running) && adoptIntoTimerStore(status.running) ? status.running : null;
  }
  return status.running && status.needsNotice ? 'needs-notice' : null;
}

// Once the user accepts the notice the native side may take the timer on: one more round.
async function resyncAfterNotice(): Promise<RunningTimer | null> {
  if (!(await ensureNoticeAccepted())) return null;
  const round = await resyncRound();
  return round === 'needs-notice' ? null : round;
}

export interface ResyncOptions {
  /**
   * false: settle once the service's timer was looked up (and adopted when the desktop holds it); a
   * recording-notice question it needs goes on by itself, and its adoption is not answered.
   */
  waitForNotice?: boolean;
}

/** Re-syncs with a timer running on the service; answers the adopted timer, or null. */
export async function resyncRunningTimer(options: ResyncOptions = {}): Promise<RunningTimer | null> {
  const round = await resyncRound();
  if (round !== 'needs-notice') return round;
  if (options.waitForNotice !== false) return resyncAfterNotice();
  void resyncAfterNotice().catch(() => {});
  return null;
}

/** Ends the local side of a timer without asking the service (sign-out, a 401). */
export function clearLocalTimer(): void {
  invokeQuietly('stop_tracking');
  invokeQuietly('stop_activity_sync');
  invokeQuietly('end_session_tracking');
  useTimerStore.setState({ ...kIdleTimer, section: null, loading: false });
}

/** After a stop made outside this window: the tracker stops and the store goes idle. */
export function dropLocalTimer(): void {
  if (!useTimerStore.getState().running) return;
  invokeQuietly('stop_tracking');
  useTimerStore.setState({ ...kIdleTimer, loading: false });
}
