import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/fakes';
import { fail, ok, settle, testPage, type Answer, type TestPage } from '../testing/page';
import { useAuthStore } from '../stores/auth';
import { useSelectionStore } from '../stores/selection';
import { registerNoticeAsker, useRecordingNoticeStore } from '../stores/recordingNotice';
import { kIdleTimer, useTimerStore } from '../stores/timer';
import { kPingIntervalMs, LiveChannel, liveTarget, retryWaitMs, watchLiveChannel } from './liveChannel';

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 1;
  sent: string[] = [];
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.();
  }
  message(value: unknown) {
    this.onmessage?.({ data: typeof value === 'string' ? value : JSON.stringify(value) });
  }
}

let page: TestPage;
const channels: LiveChannel[] = [];
const open = (w = 'w1') => {
  const c = new LiveChannel(w);
  channels.push(c);
  return c;
};
const last = () => FakeSocket.all.at(-1)!;
/** Seconds until the next socket opens. */
async function nextSocket(): Promise<number> {
  const before = FakeSocket.all.length;
  let waited = 0;
  while (FakeSocket.all.length === before) {
    await vi.advanceTimersByTimeAsync(500);
    await settle();
    waited += 500;
  }
  return waited / 1000;
}

beforeAll(() => {
  page = testPage();
  vi.stubGlobal('WebSocket', FakeSocket);
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Math, 'random').mockReturnValue(0);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  page.reset();
  FakeSocket.all = [];
  page.handlers.app_environment = () => ({ name: 'dev', wsBase: 'ws://127.0.0.1:9', updates: false });
  page.route('POST', '/workspaces/w1/time/ws-ticket', ok({ ticket: 't-1' }));
  useAuthStore.setState({ user: { id: 'u1' }, isAuthenticated: true, loading: false });
  useTimerStore.setState({ ...kIdleTimer, running: true, sessionId: 's1', workspaceId: 'w1', projectId: 'WEB' });
});
afterEach(() => {
  channels.splice(0).forEach((c) => c.close());
  for (const cmd of ['end_session_tracking', 'sync_running_timer', 'idle_stop_heard']) delete page.handlers[cmd];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('connecting', () => {
  it('opens the socket at the ticket address and answers pings', async () => {
    open();
    await settle();
    expect(page.requests).toEqual([{ method: 'POST', path: '/workspaces/w1/time/ws-ticket', body: {} }]);
    expect(last().url).toBe('ws://127.0.0.1:9/api/time/ws?ticket=t-1');
    last().message({ type: 'ping' });
    last().message('not json');
    await settle();
    expect(last().sent).toEqual(['{"type":"pong"}']);
    expect(last().readyState).toBe(1);
    // The ticket admits a connection: it appears in no log line.
    last().close();
    await vi.advanceTimersByTimeAsync(2_000);
    const logged = [console.log, console.warn, console.error].flatMap((f) => vi.mocked(f).mock.calls.flat().map(String));
    expect(logged.filter((line) => line.includes('t-1'))).toEqual([]);
  });

  it('retries after 1, 2, 4, 8, 15, 15 s', async () => {
    page.route('POST', '/workspaces/w1/time/ws-ticket', fail(503));
    open();
    await settle();
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      const before = page.requests.length;
      let waited = 0;
      while (page.requests.length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
      }
      waits.push(waited / 1000);
    }
    expect(waits).toEqual([1, 2, 4, 8, 15, 15]);
    expect([1, 2, 3, 4, 5, 6].map(retryWaitMs)).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
  });

  it('starts the back-off again only after a connection stayed up a ping interval', async () => {
    const c = open();
    await settle();
    // A service that accepts, says "ready" and drops.
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      last().message({ type: 'ready' });
      last().close();
      waits.push(await nextSocket());
    }
    expect(waits).toEqual([1, 2, 4, 8, 15, 15]);

    last().message({ type: 'ready' });
    await vi.advanceTimersByTimeAsync(kPingIntervalMs - 1);
    last().close();
    expect(await nextSocket()).toBe(15);
    last().message({ type: 'ready' });
    await vi.advanceTimersByTimeAsync(kPingIntervalMs);
    last().close();
    expect(await nextSocket()).toBe(1);
    expect(c.retryCount).toBe(1);
  });

  it('a channel closed during the ticket request never opens a socket', async () => {
    const ticket = deferred<Answer>();
    page.route('POST', '/workspaces/w1/time/ws-ticket', () => ticket.promise);
    const c = open();
    await settle();
    c.close();
    ticket.resolve(ok({ ticket: 't-late' }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(FakeSocket.all).toEqual([]);
  });

  it('closes a silent socket after 75 s and reconnects', async () => {
    open();
    await settle();
    const first = last();
    await vi.advanceTimersByTimeAsync(60_000);
    first.message({ type: 'ping' });
    await vi.advanceTimersByTimeAsync(75_000);
    expect(first.readyState).toBe(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(first.readyState).toBe(3);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(last()).not.toBe(first);
  });
});

describe('timer messages', () => {
  const started = (session: object) => ({ type: 'timer.started', workspaceId: 'w1', session });
  const stopped = (session: object) => ({ type: 'timer.stopped', workspaceId: 'w1', session });

  it.each([
    { name: 'a start of the user elsewhere re-syncs', message: started({ id: 's2', userId: 'u1' }), resyncs: 1 },
    { name: 'a start of the local session does nothing', message: started({ id: 's1', userId: 'u1' }), resyncs: 0 },
    { name: 'a start of another user does nothing', message: started({ id: 's2', userId: 'u2' }), resyncs: 0 },
  ])('$name', async ({ message, resyncs }) => {
    open();
    await settle();
    last().message(message);
    await settle();
    expect(page.commands('sync_running_timer')).toHaveLength(resyncs);
  });

  it.each([
    { name: 'by someone in the workspace', reason: 'by_other', heard: null, emitted: { reason: 'by_other', sessionId: 's1' } },
    { name: 'from another device', reason: 'manual', heard: null, emitted: { reason: 'remote', sessionId: 's1' } },
    { name: 'without a reason', reason: undefined, heard: null, emitted: { reason: 'remote', sessionId: 's1' } },
    { name: 'idle, known to the native side: its own notice only', reason: 'idle', heard: true, emitted: null },
    { name: 'idle, unknown to the native side', reason: 'idle', heard: false, emitted: { reason: 'remote', sessionId: 's1' } },
  ])('a stop $name', async ({ reason, heard, emitted }) => {
    page.handlers.idle_stop_heard = () => heard;
    open();
    await settle();
    last().message(stopped({ id: 's1', endReason: reason }));
    await settle();
    expect(page.emitted).toEqual(emitted ? [{ event: 'brannoval:auto-stopped', payload: emitted }] : []);
    expect(page.commands('idle_stop_heard')).toEqual(reason === 'idle' ? [{ sessionId: 's1' }] : []);
    expect(page.commands('end_session_tracking')).toHaveLength(emitted ? 1 : 0);
  });

  it('a stop of the local session is announced before a start that follows it re-syncs', async () => {
    const ended = deferred<null>();
    page.handlers.end_session_tracking = () => ended.promise;
    const announcedBeforeResync: number[] = [];
    page.handlers.sync_running_timer = () => {
      announcedBeforeResync.push(page.emitted.length);
      return null;
    };
    open();
    await settle();
    last().message(stopped({ id: 's1', endReason: 'manual' }));
    last().message(started({ id: 's2', userId: 'u1' }));
    await settle();
    expect(page.commands('sync_running_timer')).toEqual([]);
    ended.resolve(null);
    await settle();
    expect(announcedBeforeResync).toEqual([1]);
  });

  it('a re-sync waiting for the recording notice holds up neither pings nor later messages', async () => {
    // The notice was never accepted and the window sits in the tray: its question stays open.
    const unregister = registerNoticeAsker();
    try {
      page.handlers.sync_running_timer = () => ({
        running: { id: 's2', workspaceId: 'w1', projectCode: 'WEB', taskCode: 'WEB-2', elapsed: 0, observedAtMs: Date.now() },
        holding: false,
        needsNotice: true,
      });
      open();
      await settle();
      last().message({ type: 'ready' });
      last().message(started({ id: 's2', userId: 'u1' }));
      await settle();
      expect(useRecordingNoticeStore.getState().question).not.toBeNull();

      for (let t = 0; t < 5 * 60_000; t += kPingIntervalMs) {
        last().message({ type: 'ping' });
        await vi.advanceTimersByTimeAsync(kPingIntervalMs);
      }
      expect(FakeSocket.all).toHaveLength(1);
      expect(page.requests).toHaveLength(1);
      expect(last().sent).toHaveLength(12);

      last().message(stopped({ id: 's1', endReason: 'manual' }));
      await settle();
      expect(page.emitted).toEqual([{ event: 'brannoval:auto-stopped', payload: { reason: 'remote', sessionId: 's1' } }]);
    } finally {
      unregister();
    }
  });

  it('a stop of another session, or with no local session, does nothing', async () => {
    open();
    await settle();
    last().message(stopped({ id: 's9', endReason: 'manual' }));
    useTimerStore.setState({ ...kIdleTimer });
    last().message(stopped({ id: 's1', endReason: 'manual' }));
    await settle();
    expect(page.emitted).toEqual([]);
  });
});

describe('the target', () => {
  it('follows the selection without a timer and the timer while one runs', async () => {
    page.route('POST', '/workspaces/w2/time/ws-ticket', ok({ ticket: 't-w2' }));
    page.route('POST', '/workspaces/w3/time/ws-ticket', ok({ ticket: 't-w3' }));
    useTimerStore.setState({ ...kIdleTimer });
    useSelectionStore.setState({ selectedWorkspace: { id: 'w2' } });
    expect(liveTarget()).toBe('w2');
    watchLiveChannel();
    await settle();
    expect(last().url).toMatch(/ticket=t-w2$/);
    const w2 = last();

    useSelectionStore.setState({ selectedWorkspace: { id: 'w1' } });
    await settle();
    expect(w2.readyState).toBe(3);
    expect(last().url).toMatch(/ticket=t-1$/);

    useTimerStore.setState({ running: true, sessionId: 's3', workspaceId: 'w3', projectId: 'X' });
    await settle();
    expect(last().url).toMatch(/ticket=t-w3$/);
    const sockets = FakeSocket.all.length;
    useTimerStore.setState({ elapsed: 5 });
    expect(FakeSocket.all.length).toBe(sockets);

    useTimerStore.setState({ ...kIdleTimer });
    useAuthStore.setState({ user: null, isAuthenticated: false });
    expect(liveTarget()).toBeNull();
    await settle();
    expect(last().readyState).toBe(3);
  });
});
