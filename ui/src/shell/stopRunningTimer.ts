// The stop the shell makes before signing out or quitting: stop and record a running timer, never fail.
import { stopAndRecord } from '../stores/stopAndRecord';
import { useSelectionStore } from '../stores/selection';
import { startUnderWay, useTimerStore } from '../stores/timer';

export interface LeavingStop {
  /** The timer could not be stopped on the service: it may still run there. */
  failed: boolean;
  /** Settles once the native session has ended and the ledger is written to its file. */
  settled: Promise<void>;
}

export async function stopRunningTimer(): Promise<LeavingStop> {
  // A start under way finishes first, so what it started is stopped too; a stop under way is joined.
  await startUnderWay()?.catch(() => {});
  const timer = useTimerStore.getState();
  const { selectedWorkspace, selectedProject } = useSelectionStore.getState();
  // The timer's own ids first: a selection changed meanwhile must not aim the stop elsewhere.
  const workspaceId = timer.workspaceId ?? selectedWorkspace?.id;
  const projectId = timer.projectId ?? selectedProject?.id;
  if (!timer.running || !workspaceId || !projectId) return { failed: false, settled: Promise.resolve() };
  try {
    const stopped = await stopAndRecord(workspaceId, projectId);
    return { failed: false, settled: Promise.all([stopped.sessionEnded, stopped.recorded]).then(() => {}) };
  } catch (err) {
    console.warn('[Timer] Stop before leaving failed:', err);
    return { failed: true, settled: Promise.resolve() };
  }
}
