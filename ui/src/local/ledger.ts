// The daily ledger record, shared with the native quit sequence through the key-value file, and the
// recent tasks beside it.
import { startOfLocalDay, localDate } from './dates';
import { K } from './keys';
import { writeMirrored } from './records';
import { readJson, readKey } from './storage';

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
 * file natively, so for the same date the file may know more (the larger figures win), and a file of a
 * later date replaces the local record. Answers null when the local record should stay as it is.
 */
export function mergeLedgers(localText: string, fileText: string): DailyLedger | null {
  const file = parseLedger(fileText);
  if (!file) return null;
  const local = parseLedger(localText);
  if (!local) return file;
  // A later day in the file: the quit sequence wrote today's record after a quit past midnight.
  if (file.date > local.date) return file;
  if (local.date !== file.date) return null;
  if (file.totalSec <= local.totalSec && file.sessions <= local.sessions) return null;
  return {
    date: local.date,
    totalSec: Math.max(local.totalSec, file.totalSec),
    sessions: Math.max(local.sessions, file.sessions),
  };
}

// ---- Today's ledger and the recent tasks, as the web interface keeps them.

export interface RecentTask {
  workspaceId: string;
  projectId: string;
  taskId: string;
  taskTitle: string;
  projectName: string;
  lastSessionSec: number;
  taskIcon: string | null;
  projectColor: string | null;
  sectionId: string | null;
  sectionName: string | null;
}

export const kRecentTasksLimit = 3;

/** Today's record: the stored one when it is valid and of today, else a fresh one. */
export function readLedger(now: number = Date.now()): DailyLedger {
  const today = localDate(now);
  const stored = parseLedger(readKey(K.dailyLedger));
  return stored && stored.date === today ? stored : { date: today, totalSec: 0, sessions: 0 };
}

const ledgerWatchers = new Set<() => void>();

/** Calls `changed` after every change of today's record made here; answers the unsubscribe. */
export function watchLedger(changed: () => void): () => void {
  ledgerWatchers.add(changed);
  return () => void ledgerWatchers.delete(changed);
}

// Set for good once the program's quit sequence takes today's record over: the sequence adds the session
// it ends to the stored record, so any figure written here meanwhile (that session, or the service's day
// total that already holds it) would count it twice.
let handedToQuit = false;

/** From now on today's record is the quit sequence's to write; this page leaves it alone. */
export function handLedgerToQuit(): void {
  handedToQuit = true;
}

function storeLedger(ledger: DailyLedger): Promise<void> {
  if (handedToQuit) return Promise.resolve();
  const written = writeMirrored(K.dailyLedger, ledgerText(ledger));
  for (const changed of [...ledgerWatchers]) changed();
  return written;
}

/** Raises today's seconds to `seconds` when that is more; answers whether it did. */
export function raiseDailyTotal(seconds: number, now: number = Date.now()): boolean {
  const n = Math.floor(seconds);
  const ledger = readLedger(now);
  if (!Number.isFinite(n) || n <= ledger.totalSec) return false;
  void storeLedger({ ...ledger, totalSec: n });
  return true;
}

const isNullableText = (v: unknown) => v === null || v === undefined || typeof v === 'string';
const text = (v: unknown) => (typeof v === 'string' ? v : null);

function parseRecentTask(v: unknown): RecentTask | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  for (const k of ['workspaceId', 'projectId', 'taskId', 'taskTitle', 'projectName']) {
    if (typeof r[k] !== 'string') return null;
  }
  if (r.taskId === '') return null;
  const sec = r.lastSessionSec;
  if (typeof sec !== 'number' || !Number.isFinite(sec) || sec < 0) return null;
  for (const k of ['taskIcon', 'projectColor', 'sectionId', 'sectionName']) {
    if (!isNullableText(r[k])) return null;
  }
  return {
    workspaceId: r.workspaceId as string,
    projectId: r.projectId as string,
    taskId: r.taskId as string,
    taskTitle: r.taskTitle as string,
    projectName: r.projectName as string,
    lastSessionSec: sec,
    taskIcon: text(r.taskIcon),
    projectColor: text(r.projectColor),
    sectionId: text(r.sectionId),
    sectionName: text(r.sectionName),
  };
}

/** The stored list, newest first; damaged entries are left out, at most 3. */
export function readRecentTasks(): RecentTask[] {
  const v = readJson(K.recentTasks);
  if (!Array.isArray(v)) return [];
  return v
    .map(parseRecentTask)
    .filter((t): t is RecentTask => t !== null)
    .slice(0, kRecentTasksLimit);
}

/**
 * Seconds of a session that fall on today: the working span ends `idle` seconds before now and lasts
 * `elapsed − idle` seconds; whatever lies before local midnight belongs to another day.
 */
export function todayPartSeconds(elapsed: number, idle: number, now: number = Date.now()): number {
  const i = Math.max(0, Number.isFinite(idle) ? idle : 0);
  const e = Number.isFinite(elapsed) ? elapsed : 0;
  const end = now - i * 1000;
  const start = end - Math.max(0, e - i) * 1000;
  const from = Math.max(start, startOfLocalDay(now));
  return Math.max(0, Math.floor((end - from) / 1000));
}

/** A finished session as it was captured just before its stop. */
export interface CapturedSession {
  elapsed: number;
  sessionId: string | null;
  recent: RecentTask | null;
}

/** Adds a finished session to today's ledger and its task to the recent tasks; settles once mirrored. */
export function recordFinishedSession(captured: CapturedSession, idle: number, now: number = Date.now()): Promise<void> {
  if (!(captured.elapsed > 0)) return Promise.resolve();
  const ledger = readLedger(now);
  const writes = [
    storeLedger({
      ...ledger,
      totalSec: ledger.totalSec + todayPartSeconds(captured.elapsed, idle, now),
      sessions: ledger.sessions + 1,
    }),
  ];
  const recent = captured.recent;
  if (recent) {
    const list = [recent, ...readRecentTasks().filter((t) => t.taskId !== recent.taskId)].slice(0, kRecentTasksLimit);
    writes.push(writeMirrored(K.recentTasks, JSON.stringify(list)));
  }
  return Promise.all(writes).then(() => {});
}

/** Idle time counted as work after an idle stop: today's part of it joins today's seconds. */
export function addKeptIdleTime(kept: number, endedAt: unknown, now: number = Date.now()): void {
  if (!(kept > 0)) return;
  const ended = typeof endedAt === 'string' ? Date.parse(endedAt) : NaN;
  const r = Number.isFinite(ended) ? Math.max(0, Math.floor((now - ended) / 1000)) : 0;
  const part = todayPartSeconds(kept + r, r, now);
  if (part <= 0) return;
  const ledger = readLedger(now);
  void storeLedger({ ...ledger, totalSec: ledger.totalSec + part });
}
