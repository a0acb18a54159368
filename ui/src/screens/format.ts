// How durations and times read on the working screens.

import { pad2 } from '../local/dates';

export { pad2 };

const whole = (seconds: number) => (Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0);

/** Hours and minutes: "8h 00m". */
export function hm(seconds: number): string {
  const s = whole(seconds);
  return `${Math.floor(s / 3600)}h ${pad2((s % 3600) / 60)}m`;
}

/** A clock, hours not padded: "0:05:09". */
export function clock(seconds: number): string {
  const s = whole(seconds);
  return `${Math.floor(s / 3600)}:${pad2((s % 3600) / 60)}:${pad2(s % 60)}`;
}

/** The initials of a name: the first letters of its first two words, or "?". */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  const letters = words.slice(0, 2).map((w) => [...w][0]!.toUpperCase()).join('');
  return letters || '?';
}

export function greeting(at: Date): string {
  const h = at.getHours();
  return h < 12 ? 'Good morning' : h < 17 ? 'Good afternoon' : 'Good evening';
}

export function firstWord(name: string | null | undefined): string {
  return (name ?? '').trim().split(/\s+/)[0] || 'there';
}

/** "Quit" keys as the platform writes them. */
export const quitKeys = (platform: string | null) => (platform === 'macos' ? '⌘Q' : 'Ctrl+Q');
