// The day's mood on the service. A mood chosen before any workspace is known waits here (it is already
// kept locally under today's mood key) and goes out once a workspace is selected.
import { localDate } from '../local/dates';
import { seg, serviceCall } from './api';

export type Mood = 'stressed' | 'low' | 'okay' | 'good' | 'great';

export async function saveMood(workspaceId: string, mood: Mood, note: string, date: string = localDate()): Promise<boolean> {
  const body: Record<string, string> = { mood };
  if (note !== '') body.note = note;
  body.date = date;
  try {
    await serviceCall(`/workspaces/${seg(workspaceId)}/time/mood`, { method: 'PUT', body });
    return true;
  } catch {
    return false;
  }
}

let waiting: { mood: Mood; note: string; date: string } | null = null;

/**
 * Saves the mood for `workspaceId`, or keeps it until `sendWaitingMood` gets a workspace. Answers
 * whether it was saved; a mood kept for later answers true (nothing failed).
 */
export function saveMoodWhenKnown(workspaceId: string | null, mood: Mood, note: string): Promise<boolean> {
  const date = localDate();
  if (!workspaceId) {
    waiting = { mood, note, date };
    return Promise.resolve(true);
  }
  waiting = null;
  return saveMood(workspaceId, mood, note, date);
}

/** Sends a waiting mood of today to `workspaceId`; one of an earlier day is dropped. */
export async function sendWaitingMood(workspaceId: string | null): Promise<boolean | null> {
  const w = waiting;
  if (!w || !workspaceId) return null;
  waiting = null;
  if (w.date !== localDate()) return null;
  const saved = await saveMood(workspaceId, w.mood, w.note, w.date);
  // A failed save waits for the next workspace change, unless a newer mood took its place.
  if (!saved && waiting === null) waiting = w;
  return saved;
}
