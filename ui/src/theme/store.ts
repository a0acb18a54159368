// The theme of every window: stored once per program, followed live by every open window.
import { create } from 'zustand';
import { K } from '../local/keys';
import { readKey, writeKey } from '../local/storage';
import { normaliseMode, paletteOf, resolveGround, type Ground, type ThemeMode } from './themes';

export interface ThemeState {
  mode: ThemeMode;
  resolved: Ground;
  setMode(mode: unknown): void;
}

const kDarkQuery = '(prefers-color-scheme: dark)';

function systemIsDark(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia(kDarkQuery).matches;
  } catch {
    return false;
  }
}

function stateFor(mode: ThemeMode) {
  return { mode, resolved: resolveGround(mode, systemIsDark()) };
}

export const useThemeStore = create<ThemeState>()((set) => ({
  ...stateFor(normaliseMode(readKey(K.theme))),
  setMode(value) {
    const mode = normaliseMode(value);
    writeKey(K.theme, mode);
    set(stateFor(mode));
  },
}));

export function applyTheme(root: HTMLElement, mode: ThemeMode, resolved: Ground): void {
  root.setAttribute('data-theme', resolved);
  const palette = paletteOf(mode);
  if (palette) root.setAttribute('data-palette', palette);
  else root.removeAttribute('data-palette');
}

let following = false;

/** Applies the theme now and after every change: the store, the system scheme, other windows. */
export function startTheme(root: HTMLElement = document.documentElement): void {
  const { mode, resolved } = useThemeStore.getState();
  applyTheme(root, mode, resolved);
  if (following) return;
  following = true;
  useThemeStore.subscribe((s) => applyTheme(root, s.mode, s.resolved));
  if (typeof matchMedia === 'function') {
    matchMedia(kDarkQuery).addEventListener('change', () => {
      const { mode } = useThemeStore.getState();
      if (mode === 'system') useThemeStore.setState(stateFor(mode));
    });
  }
  window.addEventListener('storage', (e) => {
    if (e.key === K.theme) useThemeStore.setState(stateFor(normaliseMode(e.newValue)));
  });
}
