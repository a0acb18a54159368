import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage, type MemoryStorage } from '../../testing/fakes';
import { K } from '../../local/keys';
import { readDayHistory } from './dayHistory';
import { refreshDayHistory } from './refreshDayHistory';

let storage: MemoryStorage;
let page: ReturnType<typeof fakeBridge>;
const now = new Date('2025-03-04T15:00:00').getTime();
const ok = (data: unknown) => ({ status: 200, body: JSON.stringify({ data }) });

function service(routes: Record<string, unknown>) {
  page.handlers.api_request = ({ path }) => {
    const p = String(path).replace(/\?.*$/, '');
    return p in routes ? ok(routes[p]) : { status: 500, body: '' };
  };
}

beforeEach(() => {
  page = fakeBridge();
  storage = installPage(page.bridge).storage;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('refreshDayHistory', () => {
  it('sums every workspace, takes the running part out of today and raises the ledger', async () => {
    service({
      '/workspaces': [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }],
      '/workspaces/a/time/summary': { days: [{ day: '2025-03-04', seconds: 7200 }, { day: '2025-03-03', seconds: 1000 }] },
      '/workspaces/b/time/summary': { days: [{ day: '2025-03-04', seconds: 1800 }] },
      // Running since before midnight: only today's part (15 h) counts as running.
      '/workspaces/a/time/timer/current': { startedAt: '2025-03-03T23:00:00' },
      '/workspaces/b/time/timer/current': null,
    });
    storage.setItem(K.dailyLedger, JSON.stringify({ date: '2025-03-04', totalSec: 100, sessions: 2 }));
    expect(await refreshDayHistory(now)).toBe(true);
    // 9,000 summed − 54,000 running → 0 done today; yesterday 1,000.
    expect(readDayHistory()).toEqual({ '2025-03-03': 1000 });
    expect(JSON.parse(storage.getItem(K.dailyLedger)!).totalSec).toBe(100);
    const paths = page.calls.filter((c) => c.cmd === 'api_request').map((c) => c.args.path);
    expect(paths).toContain('/workspaces/a/time/summary?from=2025-01-02&to=2025-03-04');
  });

  it('values only rise: less than the ledger leaves it; a failed request changes nothing', async () => {
    service({
      '/workspaces': [{ id: 'a', name: 'A' }],
      '/workspaces/a/time/summary': { days: [{ day: '2025-03-04', seconds: 600 }] },
      '/workspaces/a/time/timer/current': null,
    });
    storage.setItem(K.dailyLedger, JSON.stringify({ date: '2025-03-04', totalSec: 900, sessions: 1 }));
    storage.setItem(K.dayHistory, JSON.stringify({ '2025-03-04': 900 }));
    expect(await refreshDayHistory(now)).toBe(false);
    expect(JSON.parse(storage.getItem(K.dailyLedger)!).totalSec).toBe(900);

    service({ '/workspaces': [{ id: 'a', name: 'A' }], '/workspaces/a/time/summary': { days: [{ day: '2025-03-04', seconds: 5000 }] } });
    await expect(refreshDayHistory(now)).rejects.toMatchObject({ statusCode: 500 });
    expect(readDayHistory()).toEqual({ '2025-03-04': 900 });
  });

  it('raises the ledger to the service figure when it knows more', async () => {
    service({
      '/workspaces': [{ id: 'a', name: 'A' }],
      '/workspaces/a/time/summary': { days: [{ day: '2025-03-04', seconds: 4000 }] },
      '/workspaces/a/time/timer/current': null,
    });
    expect(await refreshDayHistory(now)).toBe(true);
    expect(JSON.parse(storage.getItem(K.dailyLedger)!)).toMatchObject({ date: '2025-03-04', totalSec: 4000 });
    expect(readDayHistory()).toEqual({ '2025-03-04': 4000 });
  });
});
