// The times of day at which the timer screen reads differently at rest: the greeting changes at 12 h
// and 17 h, and at midnight the day's mood, ledger and goal start afresh.

const kBoundaryHours = [0, 12, 17];

/** The first boundary strictly after `now`, in Unix milliseconds (local time, so DST days work out). */
export function nextDayBoundary(now: number): number {
  const d = new Date(now);
  for (const h of kBoundaryHours) {
    const at = new Date(d.getFullYear(), d.getMonth(), d.getDate(), h).getTime();
    if (at > now) return at;
  }
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
}

/**
 * Calls `onChange` at every boundary, with one timer armed for the next one, and whenever the window
 * comes back (focus or shown again), since a sleeping machine delays timers. Answers the way to stop.
 */
export function watchDayBoundaries(
  onChange: () => void,
  win: EventTarget = window,
  doc: EventTarget | null = typeof document === 'undefined' ? null : document,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const arm = () => {
    if (timer !== null) clearTimeout(timer);
    const now = Date.now();
    timer = setTimeout(fire, nextDayBoundary(now) - now);
  };
  function fire() {
    onChange();
    arm();
  }
  const back = () => {
    if ((doc as Partial<Document> | null)?.visibilityState === 'hidden') return;
    fire();
  };
  arm();
  win.addEventListener('focus', back);
  doc?.addEventListener('visibilitychange', back);
  return () => {
    if (timer !== null) clearTimeout(timer);
    win.removeEventListener('focus', back);
    doc?.removeEventListener('visibilitychange', back);
  };
}
