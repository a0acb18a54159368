import { afterEach, describe, expect, it, vi } from 'vitest';
import { noteLines, parseChangelog, releaseDate } from './changelog';

afterEach(() => vi.unstubAllEnvs());

describe('changelog', () => {
  it('keeps the valid elements in file order and skips malformed ones', () => {
    const text = JSON.stringify([
      { version: '1.1.0', date: '2026-03-05', notes: '- a' },
      null,
      'text',
      { version: 7, date: '2026-01-01', notes: '' },
      { version: '1.0.9', date: { y: 2026 }, notes: '' },
      { version: '1.0.8', notes: ['a'] },
      { version: '1.0.7' },
    ]);
    expect(parseChangelog(text)).toEqual([
      { version: '1.1.0', date: '2026-03-05', notes: '- a' },
      { version: '1.0.7', date: '', notes: '' },
    ]);
    expect(parseChangelog('{"version":"1"}')).toEqual([]);
    expect(() => parseChangelog('<html>')).toThrow();
  });

  it.each(['America/Los_Angeles', 'UTC', 'Pacific/Kiritimati'])('a calendar date is the same day in %s', (tz) => {
    vi.stubEnv('TZ', tz);
    expect(releaseDate('2026-03-05')).toBe('Mar 5, 2026');
    expect(releaseDate('2026-02-30')).toBeNull();
    expect(releaseDate('soon')).toBeNull();
    expect(releaseDate('')).toBeNull();
  });

  it('splits notes into bullets', () => {
    expect(noteLines('- Faster start\r\n•   Fewer wake-ups \n\n  -  \nPlain line')).toEqual([
      'Faster start',
      'Fewer wake-ups',
      'Plain line',
    ]);
  });
});
