import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextDayBoundary, watchDayBoundaries } from './dayBoundaries';

const at = (day: number, h: number, m = 0, s = 0) => new Date(2026, 2, day, h, m, s).getTime();

describe('day boundaries of the timer screen', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['midnight', at(10, 0, 0), at(10, 12)],
    ['just before noon', at(10, 11, 59, 59), at(10, 12)],
    ['noon', at(10, 12, 0), at(10, 17)],
    ['afternoon', at(10, 16, 30), at(10, 17)],
    ['17 h', at(10, 17, 0), at(11, 0)],
    ['just before midnight', at(10, 23, 59, 59), at(11, 0)],
    ['the evening of a month\'s last day', at(31, 20, 0), new Date(2026, 3, 1).getTime()],
  ])('the next boundary after %s', (_, now, next) => {
    expect(nextDayBoundary(now)).toBe(next);
  });

  it('redraws at midnight and at the greeting hours with one timer, and when the window comes back', () => {
    vi.useFakeTimers();
    vi.setSystemTime(at(10, 21, 0));
    const win = new EventTarget();
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    const onChange = vi.fn();
    const stop = watchDayBoundaries(onChange, win, doc);
    expect(vi.getTimerCount()).toBe(1);

    vi.advanceTimersByTime(at(11, 0) - at(10, 21) - 1);
    expect(onChange).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(at(11, 17) - at(11, 0));
    expect(onChange).toHaveBeenCalledTimes(3);

    win.dispatchEvent(new Event('focus'));
    doc.dispatchEvent(new Event('visibilitychange'));
    expect(onChange).toHaveBeenCalledTimes(5);
    doc.visibilityState = 'hidden';
    doc.dispatchEvent(new Event('visibilitychange'));
    expect(onChange).toHaveBeenCalledTimes(5);
    expect(vi.getTimerCount()).toBe(1);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    win.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(24 * 3600_000);
    expect(onChange).toHaveBeenCalledTimes(5);
  });
});
