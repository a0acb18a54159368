// The running timer as this window knows it. Later work adds the start, stop and adoption flows.
import { create } from 'zustand';
import { invokeQuietly } from '../bridge/native';

export interface Section {
  id: string;
  name: string;
}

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

export const useTimerStore = create<TimerState>()(() => ({ ...kIdleTimer, loading: false, section: null }));

/** Ends the local side of a timer without asking the service (sign-out, a 401). */
export function clearLocalTimer(): void {
  invokeQuietly('stop_tracking');
  invokeQuietly('stop_activity_sync');
  invokeQuietly('end_session_tracking');
  useTimerStore.setState({ ...kIdleTimer, section: null, loading: false });
}
