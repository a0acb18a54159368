// Whether the recording notice is accepted for the current owner, and the one question that asks for it.
// The notice dialog registers itself as the asker while it is mounted and answers `question`.
import { create } from 'zustand';
import { invokeQuietly } from '../bridge/native';
import { recordingNoticeKey } from '../local/keys';
import { localOwner } from '../local/records';
import { readKey, writeKey } from '../local/storage';
import { oneQuestion } from './oneQuestion';

export const kRecordingNoticeVersion = 3;

export interface RecordingNoticeState {
  /** An open question (a running number), or null. */
  question: number | null;
  /** Whether an asker (the notice dialog) is registered. */
  hasAsker: boolean;
}

export const useRecordingNoticeStore = create<RecordingNoticeState>()(() => ({ question: null, hasAsker: false }));

const notice = oneQuestion<boolean>({
  declined: false,
  setRegistered: (hasAsker) => useRecordingNoticeStore.setState({ hasAsker }),
  clear: () => useRecordingNoticeStore.setState({ question: null }),
});

export function isNoticeAccepted(): boolean {
  const stored = Number(readKey(recordingNoticeKey(localOwner())));
  return Number.isFinite(stored) && stored >= kRecordingNoticeVersion;
}

export function reportRecordingConsent(): void {
  invokeQuietly('set_recording_allowed', { allowed: isNoticeAccepted() });
}

/** The dialog's answer to the open question. */
export function answerRecordingNotice(yes: boolean): void {
  notice.answer(yes);
}

/** Registers the asker; the returned function unregisters it and answers its open question with no. */
export function registerNoticeAsker(): () => void {
  return notice.register();
}

/** Answers whether the notice is accepted, asking the user when an asker is there. */
export async function ensureNoticeAccepted(): Promise<boolean> {
  if (isNoticeAccepted()) return true;
  if (!useRecordingNoticeStore.getState().hasAsker) return false;
  const yes = await notice.ask((question) => useRecordingNoticeStore.setState({ question }));
  if (yes) {
    writeKey(recordingNoticeKey(localOwner()), String(kRecordingNoticeVersion));
    reportRecordingConsent();
  }
  return yes;
}

export const RecordingNoticeGate = {
  isNoticeAccepted,
  ensureNoticeAccepted,
  reportRecordingConsent,
  registerNoticeAsker,
  answerRecordingNotice,
};
