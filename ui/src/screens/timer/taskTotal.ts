// The "Total on task" readout: the service's total for the task, plus what this session added since.

/** A task's total as the service read it, and when (Unix ms). */
export interface TaskTotals {
  total: number;
  at: number;
}

export interface SessionClock {
  running: boolean;
  elapsed: number;
  elapsedBase: number;
  anchorMs: number | null;
}

/**
 * The service's total, plus while a timer runs the seconds of this session it had not counted yet:
 * the session started at `anchorMs` − `elapsedBase` s, so the totals read at `at` already hold
 * floor((at − start) / 1 s) of it.
 */
export function taskTotalSeconds(known: TaskTotals, timer: SessionClock): number {
  if (!timer.running || timer.anchorMs === null) return known.total;
  const sessionStart = timer.anchorMs - timer.elapsedBase * 1000;
  const counted = Math.max(0, Math.floor((known.at - sessionStart) / 1000));
  return known.total + Math.max(0, timer.elapsed - counted);
}
