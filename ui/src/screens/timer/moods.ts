// The day's mood: five values, kept under today's date.
import { localDate } from '../../local/dates';
import { moodKey } from '../../local/keys';
import { readKey, writeKey } from '../../local/storage';

import type { Mood } from '../../service/mood';

export type { Mood };

export const kMoods: Array<{ value: Mood; label: string; hint: string; color: string }> = [
  { value: 'stressed', label: 'Stressed', hint: 'Rough day — be kind to yourself', color: '#dc2626' },
  { value: 'low', label: 'Low', hint: 'Low energy, slow clock', color: '#ea580c' },
  { value: 'okay', label: 'Okay', hint: 'Ticking along steadily', color: '#ca8a04' },
  { value: 'good', label: 'Good', hint: 'In a nice rhythm today', color: '#0d9478' },
  { value: 'great', label: 'Great', hint: 'Full flow — every tick counts', color: '#007a6a' },
];

export const moodOf = (value: string | null | undefined) => kMoods.find((m) => m.value === value) ?? kMoods[3]!;
export const moodIndexOf = (value: string | null | undefined) => kMoods.indexOf(moodOf(value));

export const todaysMood = (): string | null => readKey(moodKey(localDate())) || null;
export const storeTodaysMood = (mood: Mood) => writeKey(moodKey(localDate()), mood);
