// Seconds worked per local day on this device, and the small game the mission panel makes of them.
import { K } from '../../local/keys';
import { localDate } from '../../local/dates';
import { readJson, writeKey } from '../../local/storage';

export type DayHistory = Record<string, number>;

export const kDailyGoalSec = 28_800;
export const kWeekGoalSec = 144_000;
export const kRailSegments = 16;
export const kStreakDaySec = 900;
const kKeptDays = 120;
const kDateKey = /^\d{4}-\d{2}-\d{2}$/;

/** The local date `days` calendar days from the day of `now` (DST-proof: walks the calendar, not hours). */
export function dayOffset(now: number, days: number): string {
  const d = new Date(now);
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + days);
  return localDate(d);
}

export function readDayHistory(): DayHistory {
  const v = readJson(K.dayHistory);
  const out: DayHistory = {};
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return out;
  for (const [day, sec] of Object.entries(v as Record<string, unknown>)) {
    if (kDateKey.test(day) && typeof sec === 'number' && Number.isFinite(sec) && sec >= 0) out[day] = sec;
  }
  return out;
}

function pruneAndStore(history: DayHistory, now: number): void {
  const oldest = dayOffset(now, -kKeptDays);
  for (const day of Object.keys(history)) if (day < oldest) delete history[day];
  writeKey(K.dayHistory, JSON.stringify(history));
}

/** Raises today's value to `seconds`; answers whether it changed. */
export function recordDay(seconds: number, now = Date.now()): boolean {
  const n = Math.floor(seconds);
  const history = readDayHistory();
  const today = localDate(now);
  if (!(n > (history[today] ?? 0))) return false;
  history[today] = n;
  pruneAndStore(history, now);
  return true;
}

/** Raises every valid day to the given value; answers whether anything changed. */
export function mergeDays(days: Record<string, unknown>, now = Date.now()): boolean {
  const history = readDayHistory();
  let changed = false;
  for (const [day, value] of Object.entries(days)) {
    if (!kDateKey.test(day) || typeof value !== 'number' || !Number.isFinite(value)) continue;
    const n = Math.floor(value);
    if (n > (history[day] ?? 0)) {
      history[day] = n;
      changed = true;
    }
  }
  if (changed) pruneAndStore(history, now);
  return changed;
}

export function streakDays(history: DayHistory, now = Date.now()): number {
  let offset = (history[localDate(now)] ?? 0) >= kStreakDaySec ? 0 : -1;
  let count = 0;
  while ((history[dayOffset(now, offset)] ?? 0) >= kStreakDaySec) {
    count++;
    offset--;
  }
  return count;
}

export const xpOf = (history: DayHistory) =>
  Math.floor(Object.values(history).reduce((sum, s) => sum + s, 0) / 60);

export interface Level {
  level: number;
  into: number;
  span: number;
}

export function levelOf(xp: number): Level {
  const x = Math.max(0, Math.floor(xp));
  let level = 1;
  while (60 * (level + 1) * level <= x) level++;
  return { level, into: x - 60 * level * (level - 1), span: 120 * level };
}

export function rankOf(level: number): string {
  if (level >= 15) return 'Ace';
  if (level >= 10) return 'Veteran';
  if (level >= 6) return 'Specialist';
  if (level >= 3) return 'Operator';
  return 'Rookie';
}

export interface DailyRail {
  /** Segments lit, of `kRailSegments`. */
  lit: number;
  /** The segment drawn as the head while a timer runs, or -1. */
  head: number;
  reached: boolean;
}

/** The daily goal as a rail: today's share of the goal, rounded to the nearest segment. */
export function dailyRail(todaySeconds: number, running: boolean): DailyRail {
  const f = Math.min(1, Math.max(0, todaySeconds / kDailyGoalSec));
  const lit = Math.round(kRailSegments * f);
  return { lit, head: running ? Math.min(lit, kRailSegments - 1) : -1, reached: f >= 1 };
}

/** This week (Monday to today), today counting as the larger of its live seconds and its stored value. */
export function weekSeconds(history: DayHistory, todaySeconds: number, now = Date.now()): number {
  const weekday = (new Date(now).getDay() + 6) % 7; // Monday 0
  let sum = Math.max(todaySeconds, history[localDate(now)] ?? 0);
  for (let back = 1; back <= weekday; back++) sum += history[dayOffset(now, -back)] ?? 0;
  return sum;
}
