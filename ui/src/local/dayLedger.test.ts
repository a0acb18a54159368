import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { testPage, type TestPage } from '../testing/page';
import { K } from './keys';
import {
  addKeptIdleTime,
  ledgerText,
  readLedger,
  readRecentTasks,
  raiseDailyTotal,
  recordFinishedSession,
  type RecentTask,
} from './ledger';

let page: TestPage;
const zoneBefore = process.env.TZ;
beforeAll(() => {
  page = testPage();
});
afterAll(() => {
  vi.unstubAllGlobals();
  process.env.TZ = zoneBefore;
});
beforeEach(() => {
  page.reset();
  page.storage.clear();
});
afterEach(() => {
  process.env.TZ = zoneBefore;
});

/** Unix ms of a wall-clock time in the current zone. */
const local = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const ledger = () => JSON.parse(page.storage.getItem(K.dailyLedger) ?? 'null') as unknown;
const task = (taskId: string, over: Partial<RecentTask> = {}): RecentTask => ({
  workspaceId: 'w1',
  projectId: 'WEB',
  taskId,
  taskTitle: `Task ${taskId}`,
  projectName: 'Website',
  lastSessionSec: 60,
  taskIcon: null,
  projectColor: null,
  sectionId: null,
  sectionName: null,
  ...over,
});

describe.each(['Asia/Tokyo', 'America/Los_Angeles', 'Europe/Berlin'])('the daily ledger in %s', (zone) => {
  beforeEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    { name: 'a session within the day', end: [2025, 6, 10, 10, 0], elapsed: 3600, idle: 0, before: null, total: 3600 + 600, sessions: 3 },
    { name: 'a session across midnight counts its part after it', end: [2025, 6, 10, 0, 30], elapsed: 3600, idle: 0, before: null, total: 1800 + 600, sessions: 3 },
    { name: 'the first stop of a new day starts a new record', end: [2025, 6, 10, 0, 30], elapsed: 3600, idle: 0, before: '2025-06-09', total: 1800, sessions: 1 },
    { name: 'idle time that reaches back over midnight leaves nothing for today', end: [2025, 6, 10, 0, 5], elapsed: 1800, idle: 600, before: null, total: 600, sessions: 3 },
    { name: 'idle time is deducted from the end', end: [2025, 6, 10, 15, 0], elapsed: 1800, idle: 600, before: null, total: 1200 + 600, sessions: 3 },
  ])('$name', async ({ end, elapsed, idle, before, total, sessions }) => {
    const [y, mo, d, h, mi] = end as [number, number, number, number, number];
    const now = local(y, mo, d, h, mi);
    page.storage.setItem(K.dailyLedger, ledgerText({ date: before ?? '2025-06-10', totalSec: 600, sessions: 2 }));
    await recordFinishedSession({ elapsed, sessionId: 's1', recent: null }, idle, now);
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: total, sessions });
    expect(page.commands('kv_write')).toEqual([{ key: 'daily_ledger', value: page.storage.getItem(K.dailyLedger) }]);
  });
});

describe('across a change of daylight saving time', () => {
  it.each([
    // 23:00 to 04:00 on the night clocks go forward: 00:00–04:00 local is three real hours.
    { zone: 'America/New_York', now: [2025, 3, 9, 4], elapsed: 5 * 3600, today: 3 * 3600 },
    // 23:00 to 03:00 on the night clocks go back: 00:00–03:00 local is four real hours.
    { zone: 'Europe/Berlin', now: [2025, 10, 26, 3], elapsed: 5 * 3600, today: 4 * 3600 },
  ])('$zone counts real seconds since local midnight', async ({ zone, now, elapsed, today }) => {
    process.env.TZ = zone;
    const [y, mo, d, h] = now as [number, number, number, number];
    await recordFinishedSession({ elapsed, sessionId: 's1', recent: null }, 0, local(y, mo, d, h));
    expect(ledger()).toMatchObject({ totalSec: today, sessions: 1 });
  });
});

describe('stored records are checked', () => {
  it.each([
    ['not JSON', 'nope'],
    ['seconds beyond a number', '{"date":"2025-06-10","totalSec":1e400,"sessions":1}'],
    ['negative seconds', '{"date":"2025-06-10","totalSec":-5,"sessions":1}'],
    ['seconds as text', '{"date":"2025-06-10","totalSec":"600","sessions":1}'],
    ['no sessions', '{"date":"2025-06-10","totalSec":600}'],
  ])('a damaged ledger (%s) starts fresh', (_name, text) => {
    process.env.TZ = 'UTC';
    page.storage.setItem(K.dailyLedger, text);
    const now = Date.UTC(2025, 5, 10, 12);
    expect(readLedger(now)).toEqual({ date: '2025-06-10', totalSec: 0, sessions: 0 });
    expect(raiseDailyTotal(120.9, now)).toBe(true);
    expect(ledger()).toEqual({ date: '2025-06-10', totalSec: 120, sessions: 0 });
    expect(raiseDailyTotal(120, now)).toBe(false);
  });

  it('damaged recent tasks are left out, the rest kept', () => {
    page.storage.setItem(
      K.recentTasks,
      JSON.stringify([task('A'), { ...task('B'), lastSessionSec: -1 }, { taskId: 'C' }, 'D', { ...task('E'), sectionId: 7 }, task('F')]),
    );
    expect(readRecentTasks().map((t) => t.taskId)).toEqual(['A', 'F']);
    page.storage.setItem(K.recentTasks, '{"taskId":"A"}');
    expect(readRecentTasks()).toEqual([]);
  });
});

describe('recent tasks', () => {
  it('keeps three, newest first, one per task', async () => {
    process.env.TZ = 'UTC';
    for (const id of ['A', 'B', 'A', 'C', 'D', 'C']) {
      await recordFinishedSession({ elapsed: 60, sessionId: id, recent: task(id) }, 0, Date.UTC(2025, 5, 10, 12));
    }
    expect(readRecentTasks().map((t) => t.taskId)).toEqual(['C', 'D', 'A']);
    expect(page.commands('kv_write').at(-1)).toEqual({ key: 'recent_tasks', value: page.storage.getItem(K.recentTasks) });
  });

  it('a session of 0 s records nothing', async () => {
    await recordFinishedSession({ elapsed: 0, sessionId: 's', recent: task('A') }, 0);
    expect(page.storage.entries()).toEqual({});
  });
});

describe('idle time kept as work', () => {
  it.each([
    // Ended 10 minutes ago, 30 minutes kept: all of it today.
    { name: 'within the day', endedAgoMin: 10, kept: 1800, nowH: 12, added: 1800 },
    // Ended 5 minutes after midnight, 30 minutes kept: only 5 minutes fall on today.
    { name: 'across midnight', endedAgoMin: 10, kept: 1800, nowH: 0.25, added: 300 },
    // Ended before midnight: nothing for today, nothing stored.
    { name: 'all of it yesterday', endedAgoMin: 20, kept: 1800, nowH: 0.25, added: null },
  ])('$name', ({ endedAgoMin, kept, nowH, added }) => {
    process.env.TZ = 'Asia/Tokyo';
    const now = local(2025, 6, 10, 0) + nowH * 3600_000;
    addKeptIdleTime(kept, new Date(now - endedAgoMin * 60_000).toISOString(), now);
    expect(ledger()).toEqual(added === null ? null : { date: '2025-06-10', totalSec: added, sessions: 0 });
  });
});
