import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage, type MemoryStorage } from '../testing/fakes';
import { K } from '../local/keys';
import { serviceCall } from '../service/api';
import { checkSession, useAuthStore } from './auth';
import { useSelectionStore } from './selection';

let storage: MemoryStorage;
let page: ReturnType<typeof fakeBridge>;

// One page for the whole file: the 401 answer is installed once per page.
beforeAll(() => {
  page = fakeBridge();
  storage = installPage(page.bridge).storage;
});
afterAll(() => vi.unstubAllGlobals());

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  Object.assign(page.handlers, {
    auth_session: () => ({ id: 'alice', email: 'alice@example.com' }),
    api_request: () => ({ status: 401, body: '{"message":"Session expired"}' }),
    forget_session: () => Promise.reject('credential store locked'),
  });
  page.calls.length = 0;
  storage.clear();
  storage.setItem(K.localOwner, 'alice');
  storage.setItem(K.selection, '{"workspaceId":"w1"}');
  storage.setItem(K.dailyLedger, '{"date":"2025-03-04","totalSec":60,"sessions":1}');
  storage.setItem(K.theme, 'ember');
});
afterEach(() => vi.restoreAllMocks());

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the answer to a 401', () => {
  it('signs out locally even when forget_session fails', async () => {
    await checkSession();
    useSelectionStore.getState().selectWorkspace({ id: 'w1', name: 'Studio' });
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, loading: false });

    await expect(serviceCall('/workspaces')).rejects.toMatchObject({ statusCode: 401, message: 'Session expired' });
    await settle();

    expect(useAuthStore.getState()).toMatchObject({ user: null, isAuthenticated: false, loading: false });
    expect(useSelectionStore.getState().selectedWorkspace).toBeNull();
    expect(storage.entries()).toEqual({ [K.theme]: 'ember' });
    const cmds = page.calls.map((c) => c.cmd);
    expect(cmds).toEqual(expect.arrayContaining(['stop_tracking', 'stop_activity_sync', 'end_session_tracking', 'forget_session']));
  });

  it('only fails the call while nobody is signed in', async () => {
    page.handlers.auth_session = () => null;
    await checkSession();
    page.calls.length = 0;
    await expect(serviceCall('/workspaces')).rejects.toMatchObject({ statusCode: 401 });
    await settle();
    expect(page.calls.map((c) => c.cmd)).toEqual(['api_request']);
    expect(storage.getItem(K.localOwner)).toBe('alice');
  });
});
