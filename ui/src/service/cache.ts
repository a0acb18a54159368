// The cache of service data: TanStack Query with the cache policy of the web interface.
import { focusManager, QueryClient } from '@tanstack/react-query';
import { ApiError } from './api';

export const kFreshMs = 30_000;
export const kDropAfterUnusedMs = 10 * 60_000;
const kMaxRetries = 2;

/** A failed load is retried at most twice, never for a 4xx answer (it will not change by asking again). */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (error instanceof ApiError && error.statusCode >= 400 && error.statusCode <= 499) return false;
  return failureCount < kMaxRetries;
}

/** Wait before retry n (n counts earlier failures from 0): 1 s, 2 s, … capped at 8 s. */
export const retryDelay = (n: number): number => Math.min(1000 * 2 ** n, 8000);

export function createServiceCache(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: kFreshMs,
        gcTime: kDropAfterUnusedMs,
        retry: shouldRetry,
        retryDelay,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
      },
      mutations: { retry: false },
    },
  });
}

/** One cache per page (each window runs its own copy of the interface). */
export const serviceCache = createServiceCache();

export const cacheKeys = {
  workspaces: () => ['workspaces'] as const,
  projects: (workspaceId: string | null | undefined) => ['projects', workspaceId ?? ''] as const,
  tasks: (workspaceId: string | null | undefined, projectId: string | null | undefined) =>
    ['tasks', workspaceId ?? '', projectId ?? ''] as const,
};

/**
 * A desktop web view keeps its document visible while the window sits behind others, so the window's own
 * focus event is what tells that the user came back.
 */
export function followWindowFocus(): void {
  focusManager.setEventListener((handleFocus) => {
    if (typeof window === 'undefined') return undefined;
    // No argument: the focus state is looked up afresh and every return notifies, whereas a fixed `true`
    // would count only the first one (an unchanged state notifies nobody).
    const onFocus = () => handleFocus();
    const onVisibility = () => handleFocus();
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  });
}
