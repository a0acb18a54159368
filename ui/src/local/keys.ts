// Every local-storage key of the web interface. Local storage is shared by all windows of the program.

export const K = {
  theme: 'brannovale_theme',
  clockFace: 'brannovale_clock_face',
  lastEmail: 'trellion.lastEmail',
  recordingNoticePrefix: 'trellion.recording-notice.',
  nudgeToStart: 'trellion.nudge-to-start',
  localOwner: 'brannovale_local_owner',
  selection: 'brannovale_selection',
  dailyLedger: 'brannovale_daily_ledger',
  recentTasks: 'brannovale_recent_tasks',
  dayHistory: 'brannovale_day_history',
  awayOk: 'brannovale_away_ok',
  moodPrefix: 'brannovale_mood_',
} as const;

/** Local keys with a twin in the native key-value files. */
export const kMirrored = [
  { local: K.dailyLedger, kv: 'daily_ledger' },
  { local: K.recentTasks, kv: 'recent_tasks' },
] as const;

/** The key of the recording-notice acceptance of an owner ("nobody" without one). */
export const recordingNoticeKey = (ownerId: string | null) => K.recordingNoticePrefix + (ownerId ?? 'nobody');

export const moodKey = (date: string) => K.moodPrefix + date;
