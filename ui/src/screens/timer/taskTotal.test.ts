import { describe, expect, it } from 'vitest';
import { taskTotalSeconds } from './taskTotal';

const start = 1_700_000_000_000;
// A session that started at `start`, adopted with 100 s already on it, now 300 s long.
const running = { running: true, elapsed: 300, elapsedBase: 100, anchorMs: start + 100_000 };

describe('the total on a task', () => {
  it.each([
    ['stopped: the service total alone', { total: 5000, at: start + 200_000 }, { ...running, running: false }, 5000],
    ['no anchor yet: the service total alone', { total: 5000, at: start }, { ...running, anchorMs: null }, 5000],
    ['totals read before the session: all of it added', { total: 5000, at: start - 60_000 }, running, 5300],
    ['totals read at its start', { total: 5000, at: start }, running, 5300],
    ['totals read 120.9 s in: those seconds not counted twice', { total: 5120, at: start + 120_900 }, running, 5300],
    ['totals read after the clock here: nothing taken away', { total: 5400, at: start + 400_000 }, running, 5400],
  ])('%s', (_, known, timer, shown) => {
    expect(taskTotalSeconds(known, timer)).toBe(shown);
  });
});
