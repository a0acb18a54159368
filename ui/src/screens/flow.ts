// Where the screens meet the timer flow: starting and stopping, the day's ledger, and the two questions the
// flow asks (the recording notice and a task's section). The screens use only these names; each body here
// is a small stand-in that the timer flow's own stores take over.
import { invoke, invokeQuietly, nativeWindow } from '../bridge/native';
import { K, recordingNoticeKey } from '../local/keys';
import { localDate, startOfLocalDay } from '../local/dates';
import { ledgerText, parseLedger, type DailyLedger } from '../local/ledger';
import { localOwner, writeMirrored } from '../local/records';
import { readKey, writeKey } from '../local/storage';
import { ApiError, seg, serviceCall } from '../service/api';
import { isNoticeAccepted, kRecordingNoticeVersion, reportRecordingConsent } from '../shell/slots';
import { useSelectionStore } from '../stores/selection';
import { kIdleTimer, useTimerStore, type Section } from '../stores/timer';

export { isNoticeAccepted };
export type { Section };

export interface SectionRecord {
  id: string;
  name: string;
  position: number;
  done: boolean;
  running: boolean;
  points?: number | null;
  mySeconds?: number | null;
  checklist?: { done: number; total: number } | null;
}

export interface SectionQuestion {
  workspaceId: string;
  projectId: string;
  taskId: string;
  sections?: SectionRecord[];
}

export class StartCancelled extends Error {
  override name = 'StartCancelled';
  constructor() {
    super('Timer not started.');
  }
}

export function startErrorText(err: unknown): string | null {
  if (err instanceof StartCancelled) return null;
  if (err instanceof Error && err.message) return err.message;
  return 'Failed to start timer';
}

export const taskLabel = (code: string, section?: { name: string } | null) =>
  section ? `${code} › ${section.name}` : code;

// ---- The two questions: one answerer each, registered while its dialog is mounted.

type NoticeAsker = () => Promise<boolean>;
type SectionAnswerer = (q: SectionQuestion) => Promise<Section | null>;
let noticeAsker: NoticeAsker | null = null;
let sectionAnswerer: SectionAnswerer | null = null;

export function registerNoticeAsker(asker: NoticeAsker): () => void {
  noticeAsker = asker;
  return () => {
    if (noticeAsker === asker) noticeAsker = null;
  };
}

export function registerSectionAnswerer(answerer: SectionAnswerer): () => void {
  sectionAnswerer = answerer;
  return () => {
    if (sectionAnswerer === answerer) sectionAnswerer = null;
  };
}

export async function ensureNoticeAccepted(): Promise<boolean> {
  if (isNoticeAccepted()) return true;
  if (!noticeAsker) return false;
  const yes = await noticeAsker();
  if (yes) {
    writeKey(recordingNoticeKey(localOwner()), String(kRecordingNoticeVersion));
    reportRecordingConsent();
  }
  return yes;
}

export function askForSection(q: SectionQuestion): Promise<Section | null> {
  if (!sectionAnswerer) {
    // Nobody can answer in this window: say where to answer, and bring that window forward.
    void nativeWindow.show().then(() => nativeWindow.setFocus()).catch(() => {});
    return Promise.reject(new Error(`${q.taskId} is divided into sections. Open Trellion to pick one.`));
  }
  return sectionAnswerer(q);
}

export async function loadSections(workspaceId: string, projectId: string, taskId: string): Promise<SectionRecord[]> {
  const answer = await serviceCall<{ data?: { sections?: SectionRecord[] } }>(
    `/workspaces/${seg(workspaceId)}/projects/${seg(projectId)}/tasks/${seg(taskId)}/sections`,
  );
  const list = answer?.data?.sections;
  return Array.isArray(list) ? list : [];
}

// ---- The ledger of today.

export function todayLedger(now = Date.now()): DailyLedger {
  const stored = parseLedger(readKey(K.dailyLedger));
  return stored && stored.date === localDate(now) ? stored : { date: localDate(now), totalSec: 0, sessions: 0 };
}

/** The part of a session (ending now, less its idle tail) that falls on today. */
export function todayPartSeconds(elapsed: number, idle: number, now = Date.now()): number {
  const i = Math.max(0, idle);
  const end = now - i * 1000;
  const span = Math.max(0, elapsed - i);
  const start = Math.max(end - span * 1000, startOfLocalDay(now));
  return Math.max(0, Math.floor((end - start) / 1000));
}

export function raiseDailyTotal(seconds: number, now = Date.now()): boolean {
  const n = Math.floor(seconds);
  const ledger = todayLedger(now);
  if (!(n > ledger.totalSec)) return false;
  writeMirrored(K.dailyLedger, ledgerText({ ...ledger, totalSec: n }));
  return true;
}

function addToday(seconds: number, sessions: number, now = Date.now()): void {
  const ledger = todayLedger(now);
  writeMirrored(K.dailyLedger, ledgerText({ ...ledger, totalSec: ledger.totalSec + seconds, sessions: ledger.sessions + sessions }));
}

export function addKeptIdleTime(kept: number, endedAt: string, now = Date.now()): void {
  if (!(kept > 0)) return;
  const ended = Date.parse(endedAt);
  const r = Number.isNaN(ended) ? 0 : Math.max(0, (now - ended) / 1000);
  const part = todayPartSeconds(kept + r, r, now);
  if (part > 0) addToday(part, 0, now);
}

// ---- Starting and stopping.

async function beginLocalTracking(workspaceId: string, sessionId: string, taskId: string): Promise<void> {
  await invoke('start_session_tracking', { workspaceId, sessionId }).catch((err: unknown) =>
    console.warn('[Session] Failed to start session tracking:', err),
  );
  await invoke('start_tracking', { sessionId, taskId, workspaceId });
}

interface StartAnswer {
  data?: { id?: string; sectionId?: string | null; sectionName?: string | null };
}

export async function startTimer(
  workspaceId: string,
  projectId: string,
  taskId: string,
  sectionId?: string | null,
  options: { beforeStart?: () => Promise<void> } = {},
): Promise<void> {
  if (!(await ensureNoticeAccepted())) throw new Error('Timer not started. Nothing was recorded.');
  useTimerStore.setState({ loading: true });
  try {
    await options.beforeStart?.();
    let section = sectionId ?? null;
    for (;;) {
      try {
        const body: Record<string, unknown> = { projectCode: projectId, taskCode: taskId, source: 'desktop' };
        if (section) body.sectionId = section;
        const answer = await serviceCall<StartAnswer>(`/workspaces/${seg(workspaceId)}/time/timer/start`, {
          method: 'POST',
          body,
        });
        const d = answer?.data ?? {};
        const sessionId = String(d.id ?? '');
        useTimerStore.setState({
          running: true,
          sessionId,
          workspaceId,
          projectId,
          elapsed: 0,
          elapsedBase: 0,
          anchorMs: Date.now(),
          section: d.sectionId ? { id: d.sectionId, name: d.sectionName ?? 'Section' } : null,
        });
        await beginLocalTracking(workspaceId, sessionId, taskId);
        return;
      } catch (err) {
        if (!(err instanceof ApiError) || err.code !== 'SECTION_REQUIRED') throw err;
        useTimerStore.setState({ loading: false });
        const chosen = await askForSection({ workspaceId, projectId, taskId });
        if (!chosen) throw new StartCancelled();
        useTimerStore.setState({ loading: true });
        section = chosen.id;
      }
    }
  } finally {
    useTimerStore.setState({ loading: false });
  }
}

/** The stop every control uses: stops the timer and records the finished session in today's ledger. */
export async function stopAndRecord(workspaceId: string, _projectId: string, note?: string): Promise<void> {
  const timer = useTimerStore.getState();
  const elapsed = timer.elapsed;
  const w = timer.running && timer.workspaceId ? timer.workspaceId : workspaceId;
  useTimerStore.setState({ loading: true });
  try {
    const trimmed = (note ?? '').trim();
    await serviceCall(`/workspaces/${seg(w)}/time/timer/stop`, {
      method: 'POST',
      body: trimmed ? { notes: trimmed.slice(0, 2000) } : {},
    }).catch((err: unknown) => {
      if (!(err instanceof ApiError && err.statusCode === 404)) throw err;
    });
    await invoke('stop_tracking');
    invokeQuietly('end_session_tracking');
    useTimerStore.setState({ ...kIdleTimer });
    if (elapsed > 0) addToday(todayPartSeconds(elapsed, 0), 1);
  } finally {
    useTimerStore.setState({ loading: false });
  }
}

// ---- What an idle stop leaves behind for the back-from-idle dialog.

export interface BackFromIdleContext {
  sessionId: string | null;
  workspaceId: string;
  projectId: string;
  task: { id: string; code?: string; title?: string };
  section: Section | null;
}
let backFromIdle: BackFromIdleContext | null = null;
export const backFromIdleContext = () => backFromIdle;
export function rememberBackFromIdle(sessionId: string | null): void {
  const s = useSelectionStore.getState();
  const t = useTimerStore.getState();
  if (!s.selectedWorkspace || !s.selectedProject || !s.selectedTask) return;
  backFromIdle = {
    sessionId,
    workspaceId: s.selectedWorkspace.id,
    projectId: s.selectedProject.id,
    task: s.selectedTask,
    section: t.section,
  };
}
