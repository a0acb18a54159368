// The drawing of a mood face, shared by the still face and the animated one.
import { kMoods } from '../timer/moods';

/** The mouth of each mood, from stressed (a wavy line) to great (an open grin), in a 64-unit face. */
export const kMouths = [
  'M20 44 q4 -4 8 0 t8 0 t8 0',
  'M22 45 q10 -6 20 0',
  'M22 43 h20',
  'M21 40 q11 10 22 0',
  'M19 38 q13 16 26 0 z',
];

/** Brows: worried for the low moods, none otherwise. */
export const kBrows: Array<string | null> = ['M18 20 l9 4 M46 20 l-9 4', 'M19 23 h8 M37 23 h8', null, null, null];

export const moodColour = (index: number) => kMoods[Math.min(4, Math.max(0, index))]!.color;
