// The stop every control uses, which records the finished session, and the notices of stops made
// outside this window (idle auto-stop, another device, someone in the workspace).
import { listen } from '../bridge/native';
import { handLedgerToQuit, recordFinishedSession, type CapturedSession, type RecentTask } from '../local/ledger';
import type { Project, Task } from '../service/loaders';
import { noteForService } from '../service/timer';
import { useSelectionStore } from './selection';
import {
  dropLocalTimer,
  NoteNotSaved,
  onSessionReplaced,
  refuseStartsForQuit,
  stopTimer,
  timerCounters,
  useTimerStore,
  type Section,
  type StopResult,
} from './timer';

/** "brannoval:auto-stopped". */
export interface AutoStopNotice {
  reason: string;
  sessionId?: string | null;
  idleSeconds?: number | null;
}

export const kStopMessages = {
  by_other: 'Your timer was stopped by someone in your workspace',
  remote: 'Timer stopped from another device',
  idle: 'Timer auto-stopped: idle for 10 minutes',
} as const;

// An idle auto-stop heard while this window's own stop was under way: that stop records the session.
interface PendingIdle {
  sessionId: string | null;
  idleSeconds: number;
}
let pendingIdle: PendingIdle | null = null;

const fieldOf = (v: object | null, key: string): unknown => (v && key in v ? (v as Record<string, unknown>)[key] : undefined);
const textOr = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const textOrNull = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** The running session as it is now, with its task for the recent tasks when one is selected. */
export function captureSession(): CapturedSession {
  const timer = useTimerStore.getState();
  const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
  let recent: RecentTask | null = null;
  if (selectedWorkspace && selectedProject && selectedTask) {
    const project = selectedProject as Partial<Project>;
    const task = selectedTask as Partial<Task>;
    const section: Section | null = timer.running ? timer.section : null;
    recent = {
      workspaceId: (timer.running && timer.workspaceId) || selectedWorkspace.id,
      projectId: (timer.running && timer.projectId) || selectedProject.id,
      taskId: selectedTask.id,
      taskTitle: textOr(fieldOf(task, 'title'), selectedTask.id),
      projectName: textOr(fieldOf(project, 'name'), selectedProject.id),
      lastSessionSec: timer.elapsed,
      taskIcon: textOrNull(task.icon),
      projectColor: textOrNull(project.color),
      sectionId: section?.id ?? null,
      sectionName: section?.name ?? null,
    };
  }
  return { elapsed: timer.elapsed, sessionId: timer.sessionId, recent };
}

/** Today's ledger gains the session captured now, less `idleSeconds`. */
export function recordCurrentSession(idleSeconds: number): Promise<void> {
  return recordFinishedSession(captureSession(), idleSeconds);
}

// An adopted timer that replaces the running one ends that session: it is recorded here, once (its
// later stop notice names a session that no longer runs and shows nothing).
onSessionReplaced(() => void recordCurrentSession(0));

export interface StopAndRecordResult {
  /** Settles once the native side has ended the session. */
  sessionEnded: Promise<void>;
  /** Settles once the ledger and recent tasks are written to their files too. */
  recorded: Promise<void>;
}

export const kNoteNotSaved = 'The timer was already stopping, so your note was not saved.';

// What one stop did: its result, and whether the note it sent found no timer to go with.
interface StopOutcome {
  result: StopAndRecordResult;
  noteLost: NoteNotSaved | null;
}

// The stop under way and the note it sent: a stop asked for meanwhile (the tray twice, the tray then
// Quit) joins it. Its request left as it began, so a note the later stop brings cannot go with it.
let stopping: { run: Promise<StopOutcome>; note: string } | null = null;

const withNote = (o: StopOutcome): StopAndRecordResult => {
  if (o.noteLost) throw o.noteLost;
  return o.result;
};

/**
 * Stops the timer and records the finished session once; joins a stop already under way. A stop whose
 * note found no running timer fails with `NoteNotSaved` once the session is recorded, and a joining stop
 * whose note was not sent with `kNoteNotSaved` once the timer has stopped. A joining stop without a note
 * has the stop's own outcome.
 */
export function stopAndRecord(workspaceId: string, projectId: string, note?: string | null): Promise<StopAndRecordResult> {
  const sent = noteForService(note);
  if (stopping) {
    if (sent === '') return stopping.run.then((o) => o.result);
    if (sent === stopping.note) return stopping.run.then(withNote);
    return stopping.run.then(() => {
      throw new Error(kNoteNotSaved);
    });
  }
  const run = stopOnce(workspaceId, projectId, note).finally(() => {
    stopping = null;
  });
  stopping = { run, note: sent };
  return run.then(withNote);
}

async function stopOnce(workspaceId: string, projectId: string, note?: string | null): Promise<StopOutcome> {
  const captured = captureSession();
  pendingIdle = null;
  let stopped: StopResult;
  let noteLost: NoteNotSaved | null = null;
  try {
    stopped = await stopTimer(workspaceId, projectId, note);
  } catch (err) {
    if (!(err instanceof NoteNotSaved)) {
      pendingIdle = null;
      throw err;
    }
    // The timer had stopped elsewhere: the session has ended all the same, only the note is lost.
    stopped = err.stopped;
    noteLost = err;
  }
  // An idle notice may have arrived while the stop was under way.
  const pending = pendingIdle as PendingIdle | null;
  pendingIdle = null;
  const idle = pending && pending.sessionId === captured.sessionId ? pending.idleSeconds : 0;
  const recorded = recordFinishedSession(captured, idle);
  if (noteLost) await recorded;
  return { result: { sessionEnded: stopped.sessionEnded, recorded }, noteLost };
}

/** "brannoval:quitting": the program's quit sequence is ending this tracked session. */
export interface QuittingNotice {
  sessionId?: string | null;
}

/**
 * The program is quitting with a tracked session: the quit sequence stops it and counts it, so this
 * window leaves today's ledger to it, drops its timer without announcing the stop and starts no timer
 * after it (a start under way gives up). The event is sent before the stop request, and ahead of the
 * answers this window's later commands get, so the stop's live message and any own stop under way find
 * the session already handed over.
 */
export function handOverToQuit(n: QuittingNotice | null): void {
  handLedgerToQuit();
  refuseStartsForQuit();
  const timer = useTimerStore.getState();
  const named = n && typeof n.sessionId === 'string' && n.sessionId !== '' ? n.sessionId : null;
  if (named === null || named === timer.sessionId) dropLocalTimer();
}

/** Follows the program's own quit (started once per page). */
export function followQuit(): () => void {
  return listen<QuittingNotice | null>('brannoval:quitting', handOverToQuit);
}

export interface StopNotice {
  message: string;
  /** Set for an idle stop: the session the back-from-idle offer belongs to. */
  idleSessionId: string | null;
}

/** The notice for a stop made outside this window, recording the session when no own stop runs. */
export function stopNoticeFor(n: AutoStopNotice): StopNotice | null {
  const timer = useTimerStore.getState();
  const named = typeof n.sessionId === 'string' && n.sessionId !== '' ? n.sessionId : null;
  if (!timer.running || (named !== null && named !== timer.sessionId)) return null;
  const idleSeconds = Math.max(0, typeof n.idleSeconds === 'number' && Number.isFinite(n.idleSeconds) ? n.idleSeconds : 0);
  const idleSessionId = named ?? timer.sessionId;

  if (timerCounters().stopsInFlight > 0) {
    if (n.reason !== 'idle' || (pendingIdle && pendingIdle.sessionId === timer.sessionId)) return null;
    pendingIdle = { sessionId: timer.sessionId, idleSeconds };
    return { message: kStopMessages.idle, idleSessionId };
  }

  void recordCurrentSession(n.reason === 'idle' ? idleSeconds : 0);
  dropLocalTimer();
  if (n.reason === 'by_other') return { message: kStopMessages.by_other, idleSessionId: null };
  if (n.reason === 'remote') return { message: kStopMessages.remote, idleSessionId: null };
  return { message: kStopMessages.idle, idleSessionId };
}

/** What an idle stop leaves for the back-from-idle offer: the session and what it was timing. */
export interface IdleContext {
  sessionId: string | null;
  workspaceId: string | null;
  project: { id: string } | null;
  task: { id: string; code?: string; title?: string } | null;
  section: Section | null;
}

let idleContext: IdleContext | null = null;

/** Remembers what ran when an idle stop notice was shown (replaced by every idle notice). */
export function rememberIdleContext(sessionId: string | null): void {
  const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
  idleContext = {
    sessionId,
    workspaceId: selectedWorkspace?.id ?? null,
    project: selectedProject,
    task: selectedTask,
    section: useTimerStore.getState().section,
  };
}

export const backFromIdleContext = (): IdleContext | null => idleContext;
