import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPage, fakeBridge, type MemoryStorage } from '../../testing/fakes';
import { K } from '../../local/keys';
import { dailyRail, dayOffset, levelOf, mergeDays, rankOf, readDayHistory, recordDay, streakDays, weekSeconds, xpOf } from './dayHistory';

let storage: MemoryStorage;
beforeEach(() => {
  storage = installPage(fakeBridge().bridge).storage;
});
afterEach(() => vi.unstubAllGlobals());

const at = (text: string) => new Date(text).getTime();

describe('levels and ranks', () => {
  it.each([
    [0, 1, 0, 120],
    [119, 1, 119, 120],
    [120, 2, 0, 240],
    [359, 2, 239, 240],
    [360, 3, 0, 360],
    [1200, 5, 0, 600],
  ])('%i XP is level %i, %i into %i', (xp, level, into, span) => {
    expect(levelOf(xp)).toEqual({ level, into, span });
  });

  it('20 hours of history give 1,200 XP', () => {
    expect(xpOf({ '2025-03-03': 36_000, '2025-03-04': 36_059 })).toBe(1200);
  });

  it.each([
    [1, 'Rookie'], [2, 'Rookie'], [3, 'Operator'], [5, 'Operator'], [6, 'Specialist'],
    [9, 'Specialist'], [10, 'Veteran'], [14, 'Veteran'], [15, 'Ace'], [40, 'Ace'],
  ])('level %i is %s', (level, rank) => expect(rankOf(level)).toBe(rank));
});

describe('streak', () => {
  const now = at('2025-03-10T15:00:00');
  it.each([
    ['neither today nor yesterday reached 900 s', { '2025-03-10': 899, '2025-03-08': 5000 }, 0],
    ['today short does not break a run to yesterday', { '2025-03-10': 100, '2025-03-09': 900, '2025-03-08': 900 }, 2],
    ['today counts once it reaches 900 s', { '2025-03-10': 900, '2025-03-09': 900 }, 2],
    ['a gap ends the run', { '2025-03-10': 900, '2025-03-09': 900, '2025-03-07': 900 }, 2],
    ['a run across a month end', { '2025-03-02': 900, '2025-03-01': 900, '2025-02-28': 900, '2025-02-27': 10 }, 0],
  ])('%s', (_n, history, days) => expect(streakDays(history, now)).toBe(days));

  it('runs back across a month end and a DST change', () => {
    vi.stubEnv('TZ', 'Europe/Berlin');
    const history = { '2025-04-01': 1000, '2025-03-31': 1000, '2025-03-30': 1000, '2025-03-29': 1000 };
    expect(streakDays(history, at('2025-04-01T08:00:00+02:00'))).toBe(4);
    vi.unstubAllEnvs();
  });
});

describe('week', () => {
  it.each([
    // Wednesday: Monday, Tuesday and today (the larger of live and stored).
    ['mid-week', '2025-03-12T10:00:00', { '2025-03-09': 9999, '2025-03-10': 3600, '2025-03-11': 7200, '2025-03-12': 100 }, 1800, 12_600],
    ['Monday is only today', '2025-03-10T10:00:00', { '2025-03-09': 3600, '2025-03-10': 500 }, 1000, 1000],
    ['Sunday reaches back to Monday', '2025-03-16T10:00:00', { '2025-03-10': 1, '2025-03-09': 1000 }, 0, 1],
    ['across a year end', '2025-01-02T10:00:00', { '2024-12-29': 50, '2024-12-30': 3600, '2024-12-31': 3600, '2025-01-01': 60 }, 10, 7270],
  ])('%s', (_n, now, history, today, total) => {
    expect(weekSeconds(history, today, at(now))).toBe(total);
  });

  it.each([
    // Half past midnight after a spring-forward night: 24 hours back lands two calendar days back.
    ['America/New_York', [2025, 2, 10], '2025-03-09', '2025-03-03'],
    ['Europe/Berlin', [2025, 2, 31], '2025-03-30', '2025-03-24'],
    ['Pacific/Auckland', [2025, 8, 29], '2025-09-28', '2025-09-22'],
  ] as const)('days are calendar days across DST in %s', (tz, [y, m, d], yesterday, sixBack) => {
    vi.stubEnv('TZ', tz);
    const now = new Date(y, m, d, 0, 30).getTime();
    expect(dayOffset(now, -1)).toBe(yesterday);
    expect(dayOffset(now, -7)).toBe(sixBack);
    // A Monday: the week is only today, whatever yesterday (Sunday) holds.
    expect(weekSeconds({ [yesterday]: 3600 }, 60, now)).toBe(60);
    vi.unstubAllEnvs();
  });
});

describe('stored history', () => {
  const now = at('2025-06-30T12:00:00');
  it('reads only valid dates and values', () => {
    storage.setItem(K.dayHistory, JSON.stringify({ '2025-06-30': 60, 'x': 5, '2025-6-1': 5, '2025-06-29': -1, '2025-06-28': '7' }));
    expect(readDayHistory()).toEqual({ '2025-06-30': 60 });
    storage.setItem(K.dayHistory, '{not json');
    expect(readDayHistory()).toEqual({});
  });

  it('only raises values and keeps 120 days', () => {
    storage.setItem(K.dayHistory, JSON.stringify({ '2025-06-30': 600, [dayOffset(now, -121)]: 9, [dayOffset(now, -120)]: 8 }));
    expect(recordDay(599.9, now)).toBe(false);
    expect(recordDay(660.7, now)).toBe(true);
    expect(readDayHistory()).toEqual({ '2025-06-30': 660, [dayOffset(now, -120)]: 8 });

    expect(mergeDays({ '2025-06-29': 100.5, '2025-06-30': 1, bad: 5, '2025-06-28': Number.NaN }, now)).toBe(true);
    expect(readDayHistory()).toEqual({ '2025-06-30': 660, '2025-06-29': 100, [dayOffset(now, -120)]: 8 });
    expect(mergeDays({ '2025-06-29': 50 }, now)).toBe(false);
  });
});

describe('the daily rail', () => {
  it.each([
    ['nothing yet', 0, false, { lit: 0, head: -1, reached: false }],
    ['nothing yet, running: the first segment is the head', 0, true, { lit: 0, head: 0, reached: false }],
    ['2h 18m rounds up to 5 of 16', 8280, true, { lit: 5, head: 5, reached: false }],
    ['2h 12m rounds down to 4', 7920, false, { lit: 4, head: -1, reached: false }],
    ['just short of the goal lights all but not reached', 28_000, true, { lit: 16, head: 15, reached: false }],
    ['past the goal: full, the head stays on the last', 40_000, true, { lit: 16, head: 15, reached: true }],
  ])('%s', (_, seconds, running, rail) => {
    expect(dailyRail(seconds, running)).toEqual(rail);
  });
});
