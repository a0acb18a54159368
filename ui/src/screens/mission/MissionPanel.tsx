// Today's goal as a rail, the week, the level with its rank and the streak of working days.
import { Flame } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { hm, pad2 } from '../format';
import {
  dailyRail, kDailyGoalSec, kRailSegments, kWeekGoalSec, levelOf, rankOf, readDayHistory, recordDay, streakDays, weekSeconds, xpOf,
} from './dayHistory';

export interface MissionPanelProps {
  todaySeconds: number;
  running: boolean;
  /** Raised when the stored history changed elsewhere (a refresh from the service). */
  refreshMark: number;
}

export function MissionPanel({ todaySeconds, running, refreshMark }: MissionPanelProps) {
  const minutes = Math.floor(todaySeconds / 60);
  const [recorded, setRecorded] = useState(0);
  useEffect(() => {
    if (recordDay(minutes * 60)) setRecorded((n) => n + 1);
  }, [minutes]);

  // Read again when today's record or a refresh changed the stored history.
  const history = useMemo(() => readDayHistory(), [recorded, refreshMark]); // eslint-disable-line react-hooks/exhaustive-deps
  const now = Date.now();
  const { lit, head, reached } = dailyRail(todaySeconds, running);
  const { level, into, span } = levelOf(xpOf(history));
  const streak = streakDays(history, now);
  const week = weekSeconds(history, todaySeconds, now);

  return (
    <section className="tl-mission" data-hud="panel" aria-label="Mission" title="Counted from what this device tracked. Your timesheet in the web app is the full record.">
      <div className="tl-mission-top">
        <div>
          <p className="tl-kicker">{reached ? 'Daily goal reached' : 'Daily goal'}</p>
          <p className="tl-mission-figure">
            {hm(todaySeconds)} / {hm(kDailyGoalSec)}
          </p>
        </div>
        <div className="tl-mission-level">
          <p className="tl-kicker">
            LVL <b className="tl-mission-lvl">{pad2(level)}</b> {rankOf(level)}
          </p>
          <p className="tl-mission-streak">
            <Flame size={14} aria-hidden="true" /> {streak} day streak
          </p>
        </div>
      </div>
      <div className="tl-rail" role="meter" aria-label="Daily goal" aria-valuemin={0} aria-valuemax={kDailyGoalSec} aria-valuenow={Math.floor(todaySeconds)}>
        {Array.from({ length: kRailSegments }, (_, k) => (
          <i key={k} data-on={k < lit || undefined} className={k === head ? 'tl-rail-head' : undefined} />
        ))}
      </div>
      <div className="tl-mission-row">
        <span className="tl-kicker">Week</span>
        <span className="tl-bar" aria-hidden="true">
          <i style={{ width: `${Math.min(100, (100 * week) / kWeekGoalSec)}%` }} />
        </span>
        <span className="tl-mission-small">
          {hm(week)} / {hm(kWeekGoalSec)}
        </span>
      </div>
      <div className="tl-mission-row">
        <span className="tl-kicker">XP</span>
        <span className="tl-bar" data-xp aria-hidden="true">
          <i style={{ width: `${(100 * into) / span}%` }} />
        </span>
        <span className="tl-mission-small">
          {into} / {span} XP
        </span>
      </div>
    </section>
  );
}
