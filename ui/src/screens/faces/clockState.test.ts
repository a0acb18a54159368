import { describe, expect, it } from 'vitest';
import { dialTime, readClock } from './clockState';

describe('clock readings', () => {
  it.each([
    [0, false, '00', '00', '00', '00:00', 'AWAITING'],
    [59.6, true, '00', '00', '59', '00:59', 'TRACKING'],
    [3599, false, '00', '59', '59', '59:59', 'PAUSED'],
    [3600, true, '01', '00', '00', '01:00', 'TRACKING'],
    [99 * 3600 + 61, true, '99', '01', '01', '99:01', 'TRACKING'],
    [100 * 3600 + 5, true, '100', '00', '05', '100:00', 'TRACKING'],
  ])('%s s (running %s) reads %s:%s:%s, on the dial %s', (seconds, running, hh, mm, ss, dial, status) => {
    const r = readClock(seconds, running);
    expect([r.hh, r.mm, r.ss, r.status]).toEqual([hh, mm, ss, status]);
    expect(dialTime(r.hh, r.mm, r.ss)).toBe(dial);
  });
});
