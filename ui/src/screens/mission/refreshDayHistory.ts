// Brings the day history up to date from the service's daily summaries (all workspaces).
import { localDate, startOfLocalDay } from '../../local/dates';
import { seg, serviceCall } from '../../service/api';
import { loadWorkspaces } from '../../service/loaders';
import { raiseDailyTotal } from '../../local/ledger';
import { dayOffset, mergeDays } from './dayHistory';

const kLookBackDays = 61;

interface Summary {
  data?: { days?: Array<{ day?: unknown; seconds?: unknown }> };
}
interface Current {
  data?: { startedAt?: unknown } | null;
}

/** Answers whether the ledger or the stored history changed. Any failed request fails the whole refresh. */
export async function refreshDayHistory(now = Date.now()): Promise<boolean> {
  const from = dayOffset(now, -kLookBackDays);
  const to = localDate(now);
  const workspaces = await loadWorkspaces();
  const sums: Record<string, number> = {};
  let running = 0;
  await Promise.all(
    workspaces.map(async (w) => {
      const base = `/workspaces/${seg(w.id)}/time`;
      const [summary, current] = await Promise.all([
        serviceCall<Summary>(`${base}/summary?from=${from}&to=${to}`),
        serviceCall<Current>(`${base}/timer/current`),
      ]);
      for (const d of summary?.data?.days ?? []) {
        if (typeof d.day === 'string' && typeof d.seconds === 'number' && Number.isFinite(d.seconds)) {
          sums[d.day] = (sums[d.day] ?? 0) + d.seconds;
        }
      }
      const startedAt = current?.data?.startedAt;
      const started = typeof startedAt === 'string' ? Date.parse(startedAt) : Number.NaN;
      if (!Number.isNaN(started)) running += Math.max(0, (now - Math.max(started, startOfLocalDay(now))) / 1000);
    }),
  );
  const done = Math.max(0, (sums[to] ?? 0) - running);
  const raised = raiseDailyTotal(done, now);
  const changed = mergeDays({ ...sums, [to]: done }, now);
  return raised || changed;
}
