// What the signed-in shell runs beside its screens: the timer's events, the activity sync that follows
// the timer, and the plain dialogs that answer the timer's questions. Richer dialogs, the task
// suggester and the reminder flag replace the placeholders here.
import { useEffect, useRef, useState } from 'react';
import { invoke, invokeQuietly, listen } from '../bridge/native';
import { useSelectionStore } from '../stores/selection';
import {
  answerRecordingNotice,
  registerNoticeAsker,
  useRecordingNoticeStore,
} from '../stores/recordingNotice';
import { answerSection, registerSectionAnswerer, useSectionPromptStore } from '../stores/sectionPrompt';
import { rememberIdleContext, stopNoticeFor, type AutoStopNotice } from '../stores/stopAndRecord';
import { resyncRunningTimer, taskLabel, useTimerStore } from '../stores/timer';
import { loadSections, type SectionRecord } from '../service/timer';
import type { ToastApi } from '../ui/Toast';

export { isNoticeAccepted, reportRecordingConsent, kRecordingNoticeVersion } from '../stores/recordingNotice';
export { resyncRunningTimer } from '../stores/timer';
export { useTrayBridge, startTrayTitleTicker } from './tray';
export { watchLiveChannel } from '../service/liveChannel';

/** Keeps the native activity sync running for the running timer's workspace and project. */
export function useActivitySyncFollowsTimer(): void {
  const running = useTimerStore((s) => s.running);
  const timerWorkspace = useTimerStore((s) => s.workspaceId);
  const timerProject = useTimerStore((s) => s.projectId);
  const selectedWorkspace = useSelectionStore((s) => s.selectedWorkspace?.id ?? null);
  const selectedProject = useSelectionStore((s) => s.selectedProject?.id ?? null);
  const workspaceId = timerWorkspace ?? selectedWorkspace;
  const projectId = timerProject ?? selectedProject;
  useEffect(() => {
    if (!running || !workspaceId || !projectId) return undefined;
    invoke('start_activity_sync', { workspaceId, projectId }).catch((err: unknown) =>
      console.error('[sync] failed to start native activity sync:', err),
    );
    return () => invokeQuietly('stop_activity_sync');
  }, [running, workspaceId, projectId]);
}

/** "brannoval:timer-adopted" and "brannoval:auto-stopped". */
export function useTimerEvents(toast: ToastApi): void {
  useEffect(() => {
    const offAdopted = listen('brannoval:timer-adopted', () => {
      void resyncRunningTimer().then((r) => {
        if (!r) return;
        const section = r.sectionId ? { name: r.sectionName || 'Section' } : null;
        toast.show(`Timing ${taskLabel(r.taskCode, section)}: started outside Trellion, recorded here.`, 'info');
      });
    });
    const offStopped = listen<AutoStopNotice | null>('brannoval:auto-stopped', (payload) => {
      if (!payload || typeof payload !== 'object') return;
      const notice = stopNoticeFor(payload);
      if (!notice) return;
      toast.show(notice.message, 'warning');
      if (notice.idleSessionId !== null) rememberIdleContext(notice.idleSessionId);
    });
    return () => {
      offAdopted();
      offStopped();
    };
  }, [toast]);
}

// The placeholder dialogs draw themselves; the dialog frame of the screens replaces them.
const kBackdrop = {
  position: 'fixed',
  inset: 0,
  background: 'rgba(0, 0, 0, 0.45)',
  display: 'grid',
  placeItems: 'center',
  zIndex: 50,
} as const;
const kPanel = {
  background: 'var(--background, #fff)',
  color: 'var(--foreground, #111)',
  borderRadius: 12,
  padding: 16,
  maxWidth: 360,
  display: 'grid',
  gap: 10,
} as const;

export function useTaskSuggester(): void {}
export function useReminderFlag(): void {}

/** The recording notice in its plainest form: the question and its two answers. */
export function RecordingNoticeDialog() {
  const question = useRecordingNoticeStore((s) => s.question);
  useEffect(() => registerNoticeAsker(), []);
  if (question === null) return null;
  return (
    <div className="tl-backdrop" style={kBackdrop} onClick={() => answerRecordingNotice(false)}>
      <div className="tl-dialog" style={kPanel} role="dialog" aria-label="Before the clock starts" onClick={(e) => e.stopPropagation()}>
        <h2 className="tl-title">Before the clock starts</h2>
        <p className="tl-muted">
          While your timer is running, and only then, Trellion notes what you are working in so your time can be
          shown by app, file and page.
        </p>
        <div className="tl-row">
          <button type="button" className="tl-button" onClick={() => answerRecordingNotice(false)}>
            Not now
          </button>
          <button type="button" className="tl-button tl-button-primary" onClick={() => answerRecordingNotice(true)}>
            Start the timer
          </button>
        </div>
      </div>
    </div>
  );
}

/** The section question in its plainest form: the open sections as buttons. */
export function SectionsPicker() {
  const question = useSectionPromptStore((s) => s.question);
  const [sections, setSections] = useState<SectionRecord[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const loads = useRef(0);
  useEffect(() => registerSectionAnswerer(), []);
  useEffect(() => {
    setFailed(null);
    if (!question) return;
    if (question.sections) {
      setSections(question.sections);
      return;
    }
    setSections(null);
    const mine = ++loads.current;
    loadSections(question.workspaceId, question.projectId, question.taskId).then(
      (d) => mine === loads.current && setSections(d.sections),
      (err: unknown) =>
        mine === loads.current &&
        setFailed(`Couldn't load the sections: ${err instanceof Error ? err.message : String(err)}`),
    );
  }, [question]);
  if (!question) return null;
  const open = [...(sections ?? [])].sort((a, b) => a.position - b.position).filter((s) => !s.done);
  return (
    <div className="tl-backdrop" style={kBackdrop} onClick={() => answerSection(null)}>
      <div className="tl-dialog" style={kPanel} role="dialog" aria-label="Which section now?" onClick={(e) => e.stopPropagation()}>
        <p className="tl-kicker">{question.taskId}</p>
        <h2 className="tl-title">
          Which section <b>now?</b>
        </h2>
        {failed && <p className="tl-alert">{failed}</p>}
        <ul className="tl-list">
          {open.map((s) => (
            <li key={s.id}>
              <button type="button" className="tl-list-item" onClick={() => answerSection({ id: s.id, name: s.name })}>
                {s.name}
              </button>
            </li>
          ))}
        </ul>
        <button type="button" className="tl-button" onClick={() => answerSection(null)}>
          Not now
        </button>
      </div>
    </div>
  );
}

export function BackFromIdleDialog() {
  return null;
}
