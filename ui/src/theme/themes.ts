export type Ground = 'dark' | 'light';
export type ThemeId = 'dark' | 'light' | 'midnight' | 'aurora' | 'ember' | 'amethyst' | 'sakura';
export type ThemeMode = 'system' | ThemeId;

export interface Theme {
  id: ThemeId;
  name: string;
  hint: string;
  ground: Ground;
  swatch: readonly [string, string, string, string];
}

export const kThemes: readonly Theme[] = [
  { id: 'dark', name: 'Ink', hint: 'The dark ground', ground: 'dark', swatch: ['#17181c', '#262930', '#ffd92e', '#f1f2f4'] },
  { id: 'light', name: 'Paper', hint: 'The light ground', ground: 'light', swatch: ['#f2f1ea', '#ffffff', '#735a00', '#17181c'] },
  { id: 'midnight', name: 'Midnight', hint: 'Deep navy, electric cyan', ground: 'dark', swatch: ['#0c1222', '#18213a', '#5cc8ff', '#e6ecff'] },
  { id: 'aurora', name: 'Aurora', hint: 'A northern night, mint', ground: 'dark', swatch: ['#0b1714', '#162c25', '#6ff0bd', '#e2f6ee'] },
  { id: 'ember', name: 'Ember', hint: 'Warm charcoal, fire orange', ground: 'dark', swatch: ['#18110e', '#2a1f1a', '#ff9b42', '#f8ece5'] },
  { id: 'amethyst', name: 'Amethyst', hint: 'Deep violet, lilac', ground: 'dark', swatch: ['#130f1d', '#221b38', '#c69cff', '#efe9ff'] },
  { id: 'sakura', name: 'Sakura', hint: 'Blush and rose, light', ground: 'light', swatch: ['#fbf2f3', '#ffffff', '#b8235a', '#2b1a20'] },
];

export const kSystemChoice = { name: 'System', hint: 'Ink or Paper, as the OS is' } as const;

export const themeById = (id: string): Theme | undefined => kThemes.find((t) => t.id === id);

export function normaliseMode(value: unknown): ThemeMode {
  return typeof value === 'string' && themeById(value) ? (value as ThemeId) : 'system';
}

/** A palette is a theme other than the two plain grounds. */
export const paletteOf = (mode: ThemeMode): ThemeId | null =>
  mode === 'system' || mode === 'dark' || mode === 'light' ? null : mode;

export function resolveGround(mode: ThemeMode, systemDark: boolean): Ground {
  if (mode === 'system') return systemDark ? 'dark' : 'light';
  return themeById(mode)!.ground;
}

/**
 * The theme button's step: back to a remembered palette, else to the other ground, remembering the
 * palette that was on.
 */
export function flipTheme(
  mode: ThemeMode,
  resolved: Ground,
  remembered: ThemeId | null,
): { mode: ThemeMode; remember: ThemeId | null } {
  if (remembered) return { mode: remembered, remember: null };
  return { mode: resolved === 'dark' ? 'light' : 'dark', remember: paletteOf(mode) };
}
