// The daily ledger record, shared with the native quit sequence through the key-value file.

export interface DailyLedger {
  date: string;
  totalSec: number;
  sessions: number;
}

const kDate = /^\d{4}-\d{2}-\d{2}$/;

export function parseLedger(text: string | null | undefined): DailyLedger | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null) return null;
  const { date, totalSec, sessions } = v as Record<string, unknown>;
  if (typeof date !== 'string' || !kDate.test(date)) return null;
  if (typeof totalSec !== 'number' || !Number.isFinite(totalSec) || totalSec < 0) return null;
  if (typeof sessions !== 'number' || !Number.isFinite(sessions) || sessions < 0) return null;
  return { date, totalSec, sessions };
}

export const ledgerText = (l: DailyLedger) =>
  JSON.stringify({ date: l.date, totalSec: l.totalSec, sessions: l.sessions });

/**
 * The ledger to keep when local storage and the key-value file disagree. The quit sequence writes the
 * file natively, so for the same date the file may know more; the larger figures win. Answers null when
 * the local record should stay as it is.
 */
export function mergeLedgers(localText: string, fileText: string): DailyLedger | null {
  const file = parseLedger(fileText);
  if (!file) return null;
  const local = parseLedger(localText);
  if (!local) return file;
  if (local.date !== file.date) return null;
  if (file.totalSec <= local.totalSec && file.sessions <= local.sessions) return null;
  return {
    date: local.date,
    totalSec: Math.max(local.totalSec, file.totalSec),
    sessions: Math.max(local.sessions, file.sessions),
  };
}
