// The stop the shell makes before signing out or quitting. The recorded stop of the timer work replaces
// the body of this function; the shell only needs "stop it if one runs, never fail".
import { invoke, invokeQuietly } from '../bridge/native';
import { seg, serviceCall } from '../service/api';
import { useSelectionStore } from '../stores/selection';
import { kIdleTimer, useTimerStore } from '../stores/timer';

export async function stopRunningTimer(): Promise<void> {
  const { selectedWorkspace, selectedProject } = useSelectionStore.getState();
  if (!useTimerStore.getState().running || !selectedWorkspace || !selectedProject) return;
  try {
    const workspaceId = useTimerStore.getState().workspaceId ?? selectedWorkspace.id;
    await serviceCall(`/workspaces/${seg(workspaceId)}/time/timer/stop`, { method: 'POST', body: {} });
    await invoke('stop_tracking');
    invokeQuietly('end_session_tracking');
    useTimerStore.setState({ ...kIdleTimer });
  } catch (err) {
    console.warn('[Timer] Stop before leaving failed:', err);
  }
}
