// Counting idle time as work after an idle auto-stop.
import { seg, serviceCall } from '../../service/api';

export const kMaxKeptSec = 7200;
const kStepSec = 900;

/** The amounts that may be counted: 900, 1,800, … up to the time away (at most 2 hours), then that time. */
export function idleChoices(awaySeconds: number): number[] {
  const t = Math.min(Math.floor(Math.max(0, awaySeconds)), kMaxKeptSec);
  if (t < 60) return [];
  const out: number[] = [];
  for (let s = kStepSec; s <= t; s += kStepSec) out.push(s);
  if (out[out.length - 1] !== t) out.push(t);
  return out;
}

export const noteCounts = (note: string) => note.trim().length >= 3 && note.trim().length <= 200;

export async function keepIdleTime(workspaceId: string, sessionId: string, seconds: number, note: string) {
  const answer = await serviceCall<{ data?: { keptSeconds?: number; endedAt?: string } }>(
    `/workspaces/${seg(workspaceId)}/time/sessions/${seg(sessionId)}/keep-idle`,
    { method: 'POST', body: { seconds, note } },
  );
  return { keptSeconds: Number(answer?.data?.keptSeconds ?? seconds), endedAt: String(answer?.data?.endedAt ?? '') };
}

/** What the native side sends when the user is back after an idle auto-stop. */
export interface Notice {
  workspaceId: string;
  sessionId: string;
  awaySeconds: number;
}

export function isNotice(v: unknown): v is Notice {
  const n = v as Notice;
  return typeof v === 'object' && v !== null && typeof n.workspaceId === 'string' && typeof n.sessionId === 'string' && typeof n.awaySeconds === 'number';
}

