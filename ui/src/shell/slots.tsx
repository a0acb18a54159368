// What the signed-in shell runs beside its screens. The timer, dialogs, tray and suggestion work plug in
// here; until they land, each slot does nothing.
import { invokeQuietly } from '../bridge/native';
import { recordingNoticeKey } from '../local/keys';
import { localOwner } from '../local/records';
import { readKey } from '../local/storage';

export const kRecordingNoticeVersion = 3;

export function isNoticeAccepted(): boolean {
  const stored = Number(readKey(recordingNoticeKey(localOwner())));
  return Number.isFinite(stored) && stored >= kRecordingNoticeVersion;
}

export function reportRecordingConsent(): void {
  invokeQuietly('set_recording_allowed', { allowed: isNoticeAccepted() });
}

/** Re-syncs with a timer running on the service. */
export async function resyncRunningTimer(): Promise<void> {}

/** Keeps the native activity sync running for the running timer. */
export function useActivitySyncFollowsTimer(): void {}

/** "brannoval:timer-adopted" and "brannoval:auto-stopped". */
export function useTimerEvents(): void {}

/** Tray menu. */
export function useTrayBridge(): void {}

// The screens' dialogs and hooks that run beside them.
export { RecordingNoticeDialog, SectionsPicker, BackFromIdleDialog } from '../screens/dialogs/hosts';
export { useTaskSuggester } from '../screens/suggestions/suggester';
export { useReminderFlag } from '../screens/settings/reminder';

// Started at boot in every window but a nudge window.
export function startTrayTitleTicker(): void {}
export function watchLiveChannel(): void {}
