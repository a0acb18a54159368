// What the signed-in shell runs beside its screens: the timer's events, the activity sync that follows
// the timer, the dialogs that answer the timer's questions, the task suggester and the reminder flag.
import { useEffect } from 'react';
import { invoke, invokeQuietly, listen } from '../bridge/native';
import { useSelectionStore } from '../stores/selection';
import { rememberIdleContext, stopNoticeFor, type AutoStopNotice } from '../stores/stopAndRecord';
import { announceAdoption, onAdoptionNotice, resyncRunningTimer, taskLabel, useTimerStore } from '../stores/timer';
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
    const offNotice = onAdoptionNotice((r) => {
      const section = r.sectionId ? { name: r.sectionName || 'Section' } : null;
      toast.show(`Timing ${taskLabel(r.taskCode, section)}: started outside Trellion, recorded here.`, 'info');
    });
    // Another re-sync (the live channel's, usually) may take the announced timer into the store first.
    const offAdopted = listen('brannoval:timer-adopted', (payload) => {
      announceAdoption(payload);
      void resyncRunningTimer().then(announceAdoption, () => {});
    });
    const offStopped = listen<AutoStopNotice | null>('brannoval:auto-stopped', (payload) => {
      if (!payload || typeof payload !== 'object') return;
      const notice = stopNoticeFor(payload);
      if (!notice) return;
      toast.show(notice.message, 'warning');
      if (notice.idleSessionId !== null) rememberIdleContext(notice.idleSessionId);
    });
    return () => {
      offNotice();
      offAdopted();
      offStopped();
    };
  }, [toast]);
}

// The screens' dialogs answer the timer's questions; the suggester and the reminder flag run beside them.
export { RecordingNoticeDialog, SectionsPicker, BackFromIdleDialog } from '../screens/dialogs/hosts';
export { useTaskSuggester } from '../screens/suggestions/suggester';
export { useReminderFlag } from '../screens/settings/reminder';
