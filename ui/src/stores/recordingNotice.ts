// Whether the recording notice is accepted for the current owner, and the one question that asks for it.
// The notice dialog registers itself as the asker while it is mounted and answers `question`.
import { create } from 'zustand';
import { invokeQuietly } from '../bridge/native';
import { recordingNoticeKey } from '../local/keys';
import { localOwner } from '../local/records';
import { readKey, writeKey } from '../local/storage';

export const kRecordingNoticeVersion = 3;

export interface RecordingNoticeState {
  /** An open question (a running number), or null. */
  question: number | null;
  /** Whether an asker (the notice dialog) is registered. */
  hasAsker: boolean;
}

export const useRecordingNoticeStore = create<RecordingNoticeState>()(() => ({ question: null, hasAsker: false }));

let nextQuestion = 1;
let pending: { id: number; resolve: (yes: boolean) => void } | null = null;
let askerToken = 0;

export function isNoticeAccepted(): boolean {
  const stored = Number(readKey(recordingNoticeKey(localOwner())));
  return Number.isFinite(stored) && stored >= kRecordingNoticeVersion;
}

export function reportRecordingConsent(): void {
  invokeQuietly('set_recording_allowed', { allowed: isNoticeAccepted() });
}

function settle(yes: boolean): void {
  const open = pending;
  if (!open) return;
  pending = null;
  useRecordingNoticeStore.setState({ question: null });
  open.resolve(yes);
}

/** The dialog's answer to the open question. */
export function answerRecordingNotice(yes: boolean): void {
  settle(yes);
}

/** Registers the asker; the answered function unregisters it and answers its open question with no. */
export function registerNoticeAsker(): () => void {
  const token = ++askerToken;
  useRecordingNoticeStore.setState({ hasAsker: true });
  return () => {
    if (token !== askerToken) return;
    useRecordingNoticeStore.setState({ hasAsker: false });
    settle(false);
  };
}

/** Answers whether the notice is accepted, asking the user when an asker is there. */
export async function ensureNoticeAccepted(): Promise<boolean> {
  if (isNoticeAccepted()) return true;
  if (!useRecordingNoticeStore.getState().hasAsker) return false;
  settle(false);
  const id = nextQuestion++;
  const yes = await new Promise<boolean>((resolve) => {
    pending = { id, resolve };
    useRecordingNoticeStore.setState({ question: id });
  });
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
