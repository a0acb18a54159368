import { describe, expect, it } from 'vitest';
import { closeRequest } from './closeRules';

describe('dialog close rules', () => {
  it.each([
    ['closes', 'backdrop', false, true],
    ['closes', 'escape', false, true],
    ['closes', 'button', false, true],
    // The stop dialog while its stop runs.
    ['closes', 'backdrop', true, false],
    ['closes', 'escape', true, false],
    ['closes', 'button', true, false],
    // The back-from-idle question has no backdrop close.
    ['explicit', 'backdrop', false, false],
    ['explicit', 'escape', false, false],
    ['explicit', 'button', false, true],
  ] as const)('%s by %s (busy %s) closes: %s', (rule, via, busy, closes) => {
    expect(closeRequest(rule, via, busy)).toBe(closes);
  });
});
