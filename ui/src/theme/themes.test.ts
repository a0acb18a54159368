import { describe, expect, it } from 'vitest';
import { flipTheme, normaliseMode, paletteOf, resolveGround } from './themes';
import { currentView } from '../view';

describe('themes', () => {
  it.each([
    ['system', 'system'],
    ['midnight', 'midnight'],
    ['neon', 'system'],
    [null, 'system'],
    [42, 'system'],
  ])('normalises %s to %s', (stored, mode) => {
    expect(normaliseMode(stored)).toBe(mode);
  });

  it.each([
    ['system', true, 'dark', null],
    ['system', false, 'light', null],
    ['light', true, 'light', null],
    ['midnight', false, 'dark', 'midnight'],
    ['sakura', true, 'light', 'sakura'],
  ] as const)('%s with a dark system %s is %s ground, palette %s', (mode, systemDark, ground, palette) => {
    expect(resolveGround(mode, systemDark)).toBe(ground);
    expect(paletteOf(mode)).toBe(palette);
  });

  it('the theme button goes Midnight → Paper → Midnight, and Ink ↔ Paper', () => {
    const first = flipTheme('midnight', 'dark', null);
    expect(first).toEqual({ mode: 'light', remember: 'midnight' });
    expect(flipTheme(first.mode, 'light', first.remember)).toEqual({ mode: 'midnight', remember: null });
    expect(flipTheme('system', 'dark', null)).toEqual({ mode: 'light', remember: null });
    expect(flipTheme('light', 'light', null)).toEqual({ mode: 'dark', remember: null });
  });

  it.each([
    ['changelog', 'changelog'],
    ['nudge', 'nudge'],
    ['settings', 'main'],
    [undefined, 'main'],
  ])('view %s shows %s', (value, view) => {
    expect(currentView(value)).toBe(view);
  });
});
