import { describe, expect, it } from 'vitest';
import { keyHint, pointsText, sortSections, typeableNumbers } from './sections';

const section = (position: number, done = false) => ({ id: `s${position}`, name: `S${position}`, position, done, running: false });

describe('section question', () => {
  it('sorts by position and offers digits only for open sections among the first nine', () => {
    const list = sortSections([section(3), section(1, true), section(2), ...[4, 5, 6, 7, 8, 9, 10].map((p) => section(p, p === 6))]);
    expect(list.map((s) => s.position)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(typeableNumbers(list)).toEqual([2, 3, 4, 5, 7, 8, 9]);
  });

  it.each([
    [[2, 3, 4], '2–4 pick'],
    [[1, 3], '1 3 pick'],
    [[1, 2, 4, 5, 7, 9], '1 2 4 5 7 pick'],
    [[5], null],
    [[], null],
  ])('key hint for %j', (numbers, hint) => expect(keyHint(numbers)).toBe(hint));

  it.each([
    [1, '1 pt'],
    [5, '5 pts'],
    [0, null],
    [null, null],
  ])('%s points read %s', (points, text) => expect(pointsText(points)).toBe(text));
});
