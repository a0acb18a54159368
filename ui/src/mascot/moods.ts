// The mascot's moods; the index is the value of the state machine's `mood` input.
export const kMascotMoods = [
  'base', 'hello', 'win', 'think', 'focus', 'sprint', 'help', 'recharge', 'write', 'shrug', 'oops',
  'sad', 'search', 'dance', 'star', 'alert', 'love', 'paid', 'offline', 'lock', 'timeout', 'confused',
  'heavy', 'slow', 'saved', 'mail', 'bye', 'upload', 'uploaded', 'dropped', 'watch',
] as const;

export type MascotMood = (typeof kMascotMoods)[number];

export const moodIndex = (mood: MascotMood): number => kMascotMoods.indexOf(mood);
