import { useEffect } from 'react';
import { invokeQuietly } from '../bridge/native';
import { sendWaitingMood } from '../service/mood';
import { useSelectionStore } from '../stores/selection';
import { useToast } from '../ui/Toast';
import {
  BackFromIdleDialog,
  RecordingNoticeDialog,
  reportRecordingConsent,
  resyncRunningTimer,
  SectionsPicker,
  useActivitySyncFollowsTimer,
  useReminderFlag,
  useTaskSuggester,
  useTimerEvents,
  useTrayBridge,
} from './slots';

export const kResyncOnFocusMs = 15_000;

/** Mounted with each screen of the signed-in shell; its start and end run again on every screen switch. */
export function ShellEffects() {
  const toast = useToast();
  useActivitySyncFollowsTimer();

  const workspaceId = useSelectionStore((s) => s.selectedWorkspace?.id ?? null);
  useEffect(() => {
    invokeQuietly('set_presence_workspace', { workspaceId });
  }, [workspaceId]);
  useEffect(() => () => invokeQuietly('set_presence_workspace', { workspaceId: null }), []);
  useEffect(() => {
    void sendWaitingMood(workspaceId).then((saved) => {
      if (saved === false) toast.show('Your mood could not be saved just now', 'warning');
    });
  }, [workspaceId, toast]);

  useEffect(() => {
    reportRecordingConsent();
    void resyncRunningTimer().catch(() => {});
    let last = Date.now();
    const onFocus = () => {
      if (Date.now() - last < kResyncOnFocusMs) return;
      last = Date.now();
      void resyncRunningTimer().catch(() => {});
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  useTimerEvents(toast);
  useTrayBridge(toast);
  useTaskSuggester();
  useReminderFlag();

  return (
    <>
      <RecordingNoticeDialog />
      <SectionsPicker />
      <BackFromIdleDialog />
    </>
  );
}
