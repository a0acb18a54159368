import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../testing/page';
import { clearLocalDataButton } from './clearLocalData';

let running: boolean;
let failing: boolean;
const clear = vi.fn(async () => {
  if (failing) throw new Error('disk full');
});
const show = vi.fn();
const armed: boolean[] = [];
const button = () => clearLocalDataButton({ isRunning: () => running, clear, show, onArmed: (a) => armed.push(a) });

beforeEach(() => {
  vi.useFakeTimers();
  running = false;
  failing = false;
  clear.mockClear();
  show.mockClear();
  armed.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('"Clear local data"', () => {
  it.each([
    ['a second press within 5 s clears', 4_999, [true, false], 1, ['Local data cleared', 'success']],
    ['a second press after 5 s only arms again', 5_000, [true, false, true], 0, undefined],
  ])('%s', async (_, wait, arming, clears, toast) => {
    const b = button();
    await b.press();
    vi.advanceTimersByTime(wait);
    await b.press();
    expect(armed).toEqual(arming);
    expect(clear).toHaveBeenCalledTimes(clears);
    expect(show.mock.calls.at(-1)).toEqual(toast);
  });

  it('while a timer runs it only warns, armed or not', async () => {
    const b = button();
    running = true;
    await b.press();
    await b.press();
    running = false;
    await b.press();
    running = true;
    await b.press();
    expect(clear).not.toHaveBeenCalled();
    expect(armed).toEqual([true]);
    expect(show.mock.calls.map((c) => c[1])).toEqual(['warning', 'warning', 'warning']);
  });

  it('a failed clear says so and disarms', async () => {
    failing = true;
    const b = button();
    await b.press();
    await b.press();
    await settle();
    expect(show).toHaveBeenLastCalledWith('Failed to clear data', 'error');
    expect(armed).toEqual([true, false]);
    vi.advanceTimersByTime(10_000);
    expect(armed).toEqual([true, false]);
  });
});
