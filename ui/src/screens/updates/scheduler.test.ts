import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/fakes';
import { checkDue, kCheckEveryMs, UpdateScheduler, type UpdateDeps } from './scheduler';
import type { UpdateHandle } from '../../bridge/native';

const handle = (rid: number, version = '1.0.0'): UpdateHandle => ({ rid, version, currentVersion: '0.9.7' });

function scheduler(over: Partial<UpdateDeps> = {}): { s: UpdateScheduler; deps: UpdateDeps; advance: (ms: number) => number; at: () => number } {
  let now = 1_000_000_000;
  const deps = {
    updatesEnabled: vi.fn(async () => true),
    check: vi.fn(async (): Promise<UpdateHandle | null> => null),
    close: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    now: () => now,
    ...over,
  } satisfies UpdateDeps;
  return { s: new UpdateScheduler(deps), deps, advance: (ms: number) => (now += ms), at: () => now };
}

describe('update schedule', () => {
  it.each([
    ['no check yet', null, 0, true],
    ['just checked', 1000, 1000, false],
    ['a second before 4 hours', 1000, 1000 + kCheckEveryMs - 1, false],
    ['4 hours after', 1000, 1000 + kCheckEveryMs, true],
    ['the clock went back', 5000, 4000, true],
  ])('%s', (_n, last, now, due) => expect(checkDue(last, now)).toBe(due));

  it('checks again only when due; a failure leaves the last check unchanged', async () => {
    const { s, deps, advance, at } = scheduler();
    await s.checkForUpdate();
    expect(deps.check).toHaveBeenCalledTimes(1);
    const first = at();
    advance(kCheckEveryMs - 1);
    await s.checkForUpdate();
    expect(deps.check).toHaveBeenCalledTimes(1);
    advance(1);
    vi.mocked(deps.check).mockRejectedValueOnce('feed down');
    await s.checkForUpdate();
    expect(s.lastCheckAt).toBe(first);
    await s.checkForUpdate();
    expect(deps.check).toHaveBeenCalledTimes(3);
    expect(s.lastCheckAt).toBe(at());
  });

  it('a check while one is in flight shares it; the feed off still counts as a finished check', async () => {
    const slow = deferred<UpdateHandle | null>();
    const { s, deps } = scheduler({ check: vi.fn(() => slow.promise) });
    const a = s.checkForUpdate();
    const b = s.checkForUpdate();
    await Promise.resolve();
    slow.resolve(handle(1));
    await Promise.all([a, b]);
    expect(deps.check).toHaveBeenCalledTimes(1);
    expect(s.snapshot.held?.rid).toBe(1);

    const off = scheduler({ updatesEnabled: async () => false });
    await off.s.checkForUpdate();
    expect(off.deps.check).not.toHaveBeenCalled();
    expect(off.s.lastCheckAt).not.toBeNull();
  });

  it('the same version found twice keeps the first handle and closes the second', () => {
    const { s, deps } = scheduler();
    const seen = vi.fn();
    s.subscribe(seen);
    s.holdUpdate(handle(1));
    s.holdUpdate(handle(2));
    expect(s.snapshot.held?.rid).toBe(1);
    expect(deps.close).toHaveBeenCalledWith(2);
    s.holdUpdate(handle(3, '1.0.1'));
    expect(s.snapshot.held?.rid).toBe(3);
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['update', async (): Promise<UpdateHandle | null> => handle(4)],
    ['none', async (): Promise<UpdateHandle | null> => null],
    ['error', async (): Promise<UpdateHandle | null> => Promise.reject('unreachable')],
  ] as const)('check now answers %s, ignoring the 4-hour rule', async (answer, check) => {
    const { s, deps } = scheduler({ check: vi.fn(check) });
    await s.checkForUpdate().catch(() => {});
    expect(await s.checkNow()).toBe(answer);
    expect(deps.check).toHaveBeenCalledTimes(2);
  });

  it('check now is one check while it runs: a second press waits for its answer instead of saying none', async () => {
    const slow = deferred<UpdateHandle | null>();
    const { s, deps } = scheduler({ check: vi.fn(() => slow.promise) });
    const first = s.checkNow();
    expect(s.snapshot.checking).toBe(true);
    const second = s.checkNow();
    slow.resolve(handle(5));
    expect(await Promise.all([first, second])).toEqual(['update', 'update']);
    expect(deps.check).toHaveBeenCalledTimes(1);
    expect(s.snapshot.checking).toBe(false);
  });

  it('installs and relaunches once; a failure clears the installing mark', async () => {
    const { s, deps } = scheduler();
    await s.installAndRelaunch();
    expect(deps.install).not.toHaveBeenCalled();
    s.holdUpdate(handle(7));
    const slow = deferred<void>();
    vi.mocked(deps.install).mockImplementationOnce(() => slow.promise);
    const run = s.installAndRelaunch();
    expect(s.snapshot.installing).toBe(true);
    await s.installAndRelaunch();
    slow.reject('bad signature');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await run;
    expect(deps.install).toHaveBeenCalledTimes(1);
    expect(deps.restart).not.toHaveBeenCalled();
    expect(s.snapshot.installing).toBe(false);
    await s.installAndRelaunch();
    expect(deps.restart).toHaveBeenCalledTimes(1);
  });
});
