import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBridge, installPage, type MemoryStorage } from '../testing/fakes';
import { K } from './keys';
import { ledgerText } from './ledger';
import { claimLocalOwner, clearLocalUserData, restoreMirroredKeys, writeMirrored } from './records';

const userData = {
  [K.localOwner]: 'alice',
  [K.dailyLedger]: ledgerText({ date: '2025-03-04', totalSec: 3600, sessions: 2 }),
  [K.recentTasks]: '[{"taskId":"ABC-1"}]',
  [K.selection]: '{"workspaceId":"w1"}',
  [K.dayHistory]: '{"2025-03-04":3600}',
  [K.awayOk]: '{"alice:w1":"2025-03-04"}',
  [`${K.moodPrefix}2025-03-03`]: 'low',
  [`${K.moodPrefix}2025-03-04`]: 'great',
};
const preferences = {
  [K.theme]: 'midnight',
  [K.clockFace]: 'flip',
  [K.lastEmail]: 'alice@example.com',
  [`${K.recordingNoticePrefix}alice`]: '3',
  [K.nudgeToStart]: 'off',
};

let storage: MemoryStorage;
let kv: Map<string, string>;
let page: ReturnType<typeof fakeBridge>;

function setUp(kvRead?: (key: string) => unknown) {
  kv = new Map();
  page = fakeBridge({
    kv_write: ({ key, value }) => void kv.set(key as string, value as string),
    kv_read: ({ key }) => (kvRead ? kvRead(key as string) : (kv.get(key as string) ?? null)),
  });
  storage = installPage(page.bridge).storage;
  for (const [k, v] of Object.entries({ ...userData, ...preferences })) storage.setItem(k, v);
}

beforeEach(() => setUp());
afterEach(() => vi.unstubAllGlobals());

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('owner rule', () => {
  it('the first owner on a profile clears nothing', () => {
    storage.removeItem(K.localOwner);
    expect(claimLocalOwner('alice')).toBe(false);
    expect(storage.entries()).toEqual({ ...userData, ...preferences });
    expect(page.calls).toEqual([]);
  });

  it('the same user keeps everything', () => {
    expect(claimLocalOwner('alice')).toBe(false);
    expect(storage.entries()).toEqual({ ...userData, ...preferences });
  });

  it('another user clears every record of the previous one and empties the mirrors', () => {
    expect(claimLocalOwner('bob')).toBe(true);
    expect(storage.entries()).toEqual({ ...preferences, [K.localOwner]: 'bob' });
    expect(page.calls.filter((c) => c.cmd === 'kv_write').map((c) => c.args)).toEqual([
      { key: 'daily_ledger', value: '' },
      { key: 'recent_tasks', value: '' },
    ]);
  });

  it('clearing finishes when the mirror writes fail', () => {
    page.handlers.kv_write = () => Promise.reject('invalid key');
    clearLocalUserData();
    expect(storage.entries()).toEqual(preferences);
  });
});

describe('mirrored keys', () => {
  it('writeMirrored writes the local key and its twin', () => {
    writeMirrored(K.recentTasks, '[]');
    expect(storage.getItem(K.recentTasks)).toBe('[]');
    expect(kv.get('recent_tasks')).toBe('[]');
  });

  it('restores a missing key from its file, but not an emptied file', async () => {
    storage.removeItem(K.recentTasks);
    storage.removeItem(K.dailyLedger);
    kv.set('recent_tasks', '[{"taskId":"X-1"}]');
    kv.set('daily_ledger', '');
    await restoreMirroredKeys(Promise.resolve());
    expect(storage.getItem(K.recentTasks)).toBe('[{"taskId":"X-1"}]');
    expect(storage.getItem(K.dailyLedger)).toBeNull();
  });

  it('never overwrites a present key, and raises a same-day ledger the quit sequence grew', async () => {
    kv.set('recent_tasks', '[{"taskId":"OTHER-1"}]');
    kv.set('daily_ledger', ledgerText({ date: '2025-03-04', totalSec: 5400, sessions: 3 }));
    await restoreMirroredKeys(Promise.resolve());
    expect(storage.getItem(K.recentTasks)).toBe(userData[K.recentTasks]);
    const merged = ledgerText({ date: '2025-03-04', totalSec: 5400, sessions: 3 });
    expect(storage.getItem(K.dailyLedger)).toBe(merged);
    expect(kv.get('daily_ledger')).toBe(merged);
  });

  it('waits until the owner is settled before reading the files', async () => {
    storage.removeItem(K.recentTasks);
    const settled = deferred<void>();
    const restoring = restoreMirroredKeys(settled.promise);
    await flush();
    expect(page.calls.filter((c) => c.cmd === 'kv_read')).toEqual([]);
    settled.resolve();
    await restoring;
    expect(page.calls.filter((c) => c.cmd === 'kv_read').length).toBeGreaterThan(0);
  });

  it.each([
    ['another user signs in', () => claimLocalOwner('bob')],
    ['the user is signed out', () => clearLocalUserData()],
  ])('a slow read does not bring data back after %s', async (_name, switchOwner) => {
    storage.removeItem(K.recentTasks);
    storage.removeItem(K.dailyLedger);
    const reads = new Map<string, ReturnType<typeof deferred<unknown>>>();
    page.handlers.kv_read = ({ key }) => {
      const d = deferred<unknown>();
      reads.set(key as string, d);
      return d.promise;
    };
    const restoring = restoreMirroredKeys(Promise.resolve());
    await flush();
    expect([...reads.keys()].sort()).toEqual(['daily_ledger', 'recent_tasks']);

    switchOwner();
    reads.get('daily_ledger')!.resolve(userData[K.dailyLedger]);
    reads.get('recent_tasks')!.resolve(userData[K.recentTasks]);
    await restoring;

    for (const key of [K.dailyLedger, K.recentTasks, K.selection, K.dayHistory, K.awayOk]) {
      expect(storage.getItem(key)).toBeNull();
    }
    expect(Object.keys(storage.entries()).filter((k) => k.startsWith(K.moodPrefix))).toEqual([]);
  });
});
