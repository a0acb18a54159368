import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from './api';
import { createServiceCache, kDropAfterUnusedMs, kFreshMs, retryDelay } from './cache';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Loads once through a fresh cache and answers how many attempts were made and when. */
async function attemptsFor(error: unknown) {
  const cache = createServiceCache();
  const at: number[] = [];
  const start = Date.now();
  const load = cache
    .fetchQuery({
      queryKey: ['workspaces'],
      queryFn: async () => {
        at.push(Date.now() - start);
        throw error;
      },
    })
    .catch((e: unknown) => e);
  await vi.advanceTimersByTimeAsync(20_000);
  return { at, failure: await load };
}

describe('service cache policy', () => {
  it.each([
    ['a 400', new ApiError(400, 'bad')],
    ['a 404', new ApiError(404, 'gone')],
    ['a 499', new ApiError(499, 'odd')],
  ])('never retries %s', async (_name, error) => {
    const { at, failure } = await attemptsFor(error);
    expect(at).toEqual([0]);
    expect(failure).toBe(error);
  });

  it.each([
    ['no answer (status 0)', new ApiError(0, 'Could not reach Trellion. Check your connection.')],
    ['a 500', new ApiError(500, 'down')],
    ['a plain error', new Error('boom')],
  ])('retries %s twice, after 1 s and 2 s', async (_name, error) => {
    const { at } = await attemptsFor(error);
    expect(at).toEqual([0, 1000, 3000]);
  });

  it('caps the retry wait at 8 s', () => {
    expect([0, 1, 2, 3, 4, 10].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 8000, 8000]);
  });

  it('keeps answers fresh for 30 s and never retries changes', () => {
    const cache = createServiceCache();
    const { queries, mutations } = cache.getDefaultOptions();
    expect(queries).toMatchObject({ staleTime: kFreshMs, gcTime: kDropAfterUnusedMs, refetchOnWindowFocus: true, refetchOnReconnect: true });
    expect(kFreshMs).toBe(30_000);
    expect(kDropAfterUnusedMs).toBe(600_000);
    expect(mutations?.retry).toBe(false);
  });
});

describe('reloading on return to the window', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reloads stale entries on every focus event, not only the first', async () => {
    const win = new EventTarget();
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    vi.stubGlobal('window', win);
    vi.stubGlobal('document', doc);
    const { QueryObserver } = await import('@tanstack/react-query');
    const { followWindowFocus } = await import('./cache');
    followWindowFocus();
    const cache = createServiceCache();
    cache.mount();
    let loads = 0;
    const observer = new QueryObserver(cache, { queryKey: ['workspaces'], queryFn: async () => ++loads });
    const stop = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(loads).toBe(1);

    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(kFreshMs + 1);
      win.dispatchEvent(new Event('focus'));
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(loads).toBe(4);
    stop();
    cache.unmount();
  });
});
