import { describe, expect, it } from 'vitest';
import { idleChoices, noteCounts } from './idle';

describe('time that can be counted as work', () => {
  it.each([
    [59, []],
    [60, [60]],
    [900, [900]],
    [1000, [900, 1000]],
    [1800.9, [900, 1800]],
    [7500, [900, 1800, 2700, 3600, 4500, 5400, 6300, 7200]],
    [-5, []],
  ])('away %s s offers %j', (away, choices) => expect(idleChoices(away)).toEqual(choices));

  it.each([
    ['ab', false],
    ['  abc  ', true],
    ['x'.repeat(200), true],
    ['x'.repeat(201), false],
  ])('note %j counts: %s', (note, counts) => expect(noteCounts(note)).toBe(counts));
});
