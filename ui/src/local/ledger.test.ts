import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage } from '../testing/fakes';
import { addKeptIdleTime, ledgerText, mergeLedgers, readLedger, recordFinishedSession, watchLedger } from './ledger';

const L = (date: string, totalSec: number, sessions: number) => ledgerText({ date, totalSec, sessions });

describe('mergeLedgers', () => {
  it.each([
    ['file has more seconds', L('2025-03-04', 100, 2), L('2025-03-04', 400, 2), { date: '2025-03-04', totalSec: 400, sessions: 2 }],
    ['file has more sessions', L('2025-03-04', 500, 2), L('2025-03-04', 400, 3), { date: '2025-03-04', totalSec: 500, sessions: 3 }],
    ['file has less of both', L('2025-03-04', 500, 3), L('2025-03-04', 400, 2), null],
    ['file is the same', L('2025-03-04', 500, 3), L('2025-03-04', 500, 3), null],
    ['file is of an earlier day', L('2025-03-04', 10, 1), L('2025-03-03', 9000, 9), null],
    ['file is of a later day (quit past midnight)', L('2025-03-04', 9000, 9), L('2025-03-05', 60, 1), { date: '2025-03-05', totalSec: 60, sessions: 1 }],
    ['file is not a ledger', L('2025-03-04', 10, 1), '{"date":"today"}', null],
    ['file is not JSON', L('2025-03-04', 10, 1), 'nope', null],
    ['local is not a ledger', 'garbage', L('2025-03-04', 60, 1), { date: '2025-03-04', totalSec: 60, sessions: 1 }],
  ])('%s', (_name, local, file, expected) => {
    expect(mergeLedgers(local, file)).toEqual(expected);
  });
});

describe('watchLedger', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('tells watchers after the record is written, for sessions and kept idle time alike', () => {
    installPage(fakeBridge().bridge);
    const now = new Date(2025, 2, 4, 12, 0, 0).getTime();
    const seen: number[] = [];
    const off = watchLedger(() => seen.push(readLedger(now).totalSec));
    void recordFinishedSession({ elapsed: 600, sessionId: 's1', recent: null }, 0, now);
    addKeptIdleTime(300, new Date(now).toISOString(), now);
    off();
    void recordFinishedSession({ elapsed: 60, sessionId: 's2', recent: null }, 0, now);
    expect(seen).toEqual([600, 900]);
  });
});
