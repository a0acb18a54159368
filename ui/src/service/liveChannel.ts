// The live channel: one WebSocket per target workspace that tells this window at once when a timer of
// the user starts elsewhere or when the timer this desktop holds is stopped elsewhere.
import { emit, invoke } from '../bridge/native';
import { useAuthStore } from '../stores/auth';
import { useSelectionStore } from '../stores/selection';
import { resyncRunningTimer, useTimerStore } from '../stores/timer';
import { seg, serviceCall } from './api';
import { loadAppEnvironment } from './environment';

export const kWatchdogMs = 15_000;
export const kSilenceMs = 75_000;
export const kMaxRetryMs = 15_000;
export const kJitterMs = 500;
/** How often the service pings an open channel. A connection that stayed up this long was a good one. */
export const kPingIntervalMs = 25_000;

/** The wait before retry n (n ≥ 1), without its jitter: 1, 2, 4, 8 s, then 15 s. */
export const retryWaitMs = (n: number): number => Math.min(kMaxRetryMs, 1000 * 2 ** Math.min(n - 1, 4));

interface LiveSession {
  id?: unknown;
  userId?: unknown;
  endReason?: unknown;
}

async function requestTicket(workspaceId: string): Promise<string> {
  const answer = await serviceCall<{ data?: { ticket?: unknown } }>(`/workspaces/${seg(workspaceId)}/time/ws-ticket`, {
    method: 'POST',
    body: {},
  });
  const ticket = answer?.data?.ticket;
  if (typeof ticket !== 'string' || ticket === '') throw new Error('No live ticket.');
  return ticket;
}

/** A stop made elsewhere: the native side handles idle stops it knows; others become a notice here. */
export async function applyRemoteStop(reason: string, sessionId: string): Promise<void> {
  if (reason === 'idle') {
    let heard: boolean;
    try {
      heard = (await invoke<boolean>('idle_stop_heard', { sessionId })) === true;
    } catch {
      heard = false;
    }
    if (heard) return;
  }
  const timer = useTimerStore.getState();
  if (!timer.running || timer.sessionId !== sessionId) return;
  try {
    await invoke('end_session_tracking');
  } catch {
    // The notice still has to reach the user.
  }
  await emit('brannoval:auto-stopped', { reason: reason === 'by_other' ? 'by_other' : 'remote', sessionId }).catch(
    () => {},
  );
}

/** One channel for one workspace; it reconnects by itself until closed. */
export class LiveChannel {
  private socket: WebSocket | null = null;
  private closed = false;
  private retries = 0;
  // When the current socket's "ready" came, or null.
  private readyAt: number | null = null;
  private lastMessageAt = Date.now();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private handling: Promise<void> = Promise.resolve();
  private readonly watchdog: ReturnType<typeof setInterval>;

  constructor(readonly workspaceId: string) {
    this.watchdog = setInterval(() => this.checkSilence(), kWatchdogMs);
    void this.connect();
  }

  get isClosed(): boolean {
    return this.closed;
  }

  get retryCount(): number {
    return this.retries;
  }

  close(): void {
    this.closed = true;
    clearInterval(this.watchdog);
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    const socket = this.socket;
    this.socket = null;
    try {
      socket?.close();
    } catch {
      // Already closing.
    }
  }

  private async connect(): Promise<void> {
    if (this.closed) return;
    let socket: WebSocket;
    try {
      const ticket = await requestTicket(this.workspaceId);
      if (this.closed) return;
      const env = await loadAppEnvironment();
      if (this.closed) return;
      // The address carries the ticket: it is never logged.
      socket = new WebSocket(`${env.wsBase}/api/time/ws?ticket=${ticket}`);
    } catch {
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    this.readyAt = null;
    socket.onmessage = (e: MessageEvent) => this.receive(socket, e.data);
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // Only a connection that stayed up starts the back-off again: a service that accepts, says
      // "ready" and drops the connection at once is retried ever more slowly.
      if (this.readyAt !== null && Date.now() - this.readyAt >= kPingIntervalMs) this.retries = 0;
      this.scheduleRetry();
    };
  }

  /** Pings, "ready" and the message time are handled on receipt; timer messages go to the queue. */
  private receive(socket: WebSocket, data: unknown): void {
    this.lastMessageAt = Date.now();
    let message: { type?: unknown; session?: unknown };
    try {
      message = JSON.parse(typeof data === 'string' ? data : '') as typeof message;
    } catch {
      return;
    }
    if (typeof message !== 'object' || message === null) return;
    if (message.type === 'ping') {
      try {
        socket.send('{"type":"pong"}');
      } catch {
        // The close that follows reconnects.
      }
      return;
    }
    if (message.type === 'ready') {
      if (socket === this.socket) this.readyAt = Date.now();
      return;
    }
    const session = typeof message.session === 'object' && message.session !== null ? (message.session as LiveSession) : null;
    if ((message.type === 'timer.started' || message.type === 'timer.stopped') && session) {
      const type = message.type;
      // Timer messages are handled in order: a stop of the local session finishes before a start that
      // follows it re-syncs, so the stopped session is recorded and announced before another one is
      // adopted. Nothing in the queue waits for the user.
      this.handling = this.handling.then(() => this.onTimerMessage(type, session)).catch(() => {});
    }
  }

  private async onTimerMessage(type: 'timer.started' | 'timer.stopped', session: LiveSession): Promise<void> {
    const localId = useTimerStore.getState().sessionId;
    if (type === 'timer.started') {
      const userId = useAuthStore.getState().user?.id;
      if (userId && session.userId === userId && session.id !== localId) {
        await resyncRunningTimer({ waitForNotice: false }).catch(() => null);
      }
      return;
    }
    if (localId && session.id === localId) {
      const reason = typeof session.endReason === 'string' && session.endReason !== '' ? session.endReason : 'stopped';
      await applyRemoteStop(reason, localId);
    }
  }

  private scheduleRetry(): void {
    if (this.closed || this.retryTimer !== null) return;
    this.retries++;
    const wait = retryWaitMs(this.retries) + Math.random() * kJitterMs;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.connect();
    }, wait);
  }

  private checkSilence(): void {
    const socket = this.socket;
    if (this.closed || !socket || socket.readyState !== 1) return;
    if (Date.now() - this.lastMessageAt > kSilenceMs) {
      try {
        socket.close();
      } catch {
        // Nothing to close.
      }
    }
  }
}

/** Opens a channel for `workspaceId`; answers the function that closes it. */
export function openLiveChannel(workspaceId: string): () => void {
  const channel = new LiveChannel(workspaceId);
  return () => channel.close();
}

/** The workspace the channel follows: the running timer's, else the selected one while signed in. */
export function liveTarget(): string | null {
  const timer = useTimerStore.getState();
  if (timer.running) return timer.workspaceId;
  if (!useAuthStore.getState().user) return null;
  return useSelectionStore.getState().selectedWorkspace?.id ?? null;
}

let watching: { target: string | null; close: (() => void) | null } | null = null;

function follow(): void {
  if (!watching) return;
  const target = liveTarget();
  if (target === watching.target) return;
  watching.close?.();
  watching.target = target;
  watching.close = target ? openLiveChannel(target) : null;
}

/** Keeps one channel open for the current target (started once per page). */
export function watchLiveChannel(): void {
  if (watching) return;
  watching = { target: null, close: null };
  useTimerStore.subscribe(follow);
  useSelectionStore.subscribe(follow);
  useAuthStore.subscribe(follow);
  follow();
}
