import { describe, expect, it } from 'vitest';
import { extractTaskCodes } from './taskCodes';

describe('extractTaskCodes', () => {
  it.each([
    ['plain code', 'Fix login (WEB-142) - Editor', ['WEB-142']],
    ['upper-cases the letters', 'branch web-7-fix', ['WEB-7']],
    ['digits beginning with 0 are no code', 'ABC-012 and ABC-12', ['ABC-12']],
    ['a letter right after the digits spoils it', 'ABC-12X', []],
    ['a longer prefix is one code, not a shorter one', 'XABC-12', ['XABC-12']],
    ['a letter or digit before it spoils it', '9ABC-1 _ABC-2', ['ABC-2']],
    ['one letter is not enough', 'A-1 AB-1', ['AB-1']],
    ['ten letters at most', 'ABCDEFGHIJK-1 ABCDEFGHIJ-2', ['ABCDEFGHIJ-2']],
    ['nine digits at most', 'AB-1234567890 AB-123456789', ['AB-123456789']],
    ['repeats count once, in order of first appearance', 'B-1 AB-2 ab-2 CD-3 AB-2', ['AB-2', 'CD-3']],
    ['letters of other scripts make no code', 'ÄBC-12 ΑΒ-3 Ab-4', ['AB-4']],
    ['a letter of another script glued to it spoils it', 'éAB-5 AB-6é AB-7', ['AB-7']],
    ['inside an address', 'https://x.test/p/WEB/tasks/WEB-9?ref=OPS-3', ['WEB-9', 'OPS-3']],
  ])('%s', (_name, text, codes) => {
    expect(extractTaskCodes(text)).toEqual(codes);
  });

  it('answers the first ten codes and reads only the first 4,000 characters', () => {
    const many = Array.from({ length: 12 }, (_, i) => `T-${i + 1}`.replace('T', 'TK')).join(' ');
    expect(extractTaskCodes(many)).toEqual(Array.from({ length: 10 }, (_, i) => `TK-${i + 1}`));
    expect(extractTaskCodes(`${'x'.repeat(3997)} AB-12`)).toEqual([]);
    expect(extractTaskCodes(`${'x'.repeat(3993)} AB-12`)).toEqual(['AB-12']);
  });
});
