// The dev service for browser tests (real HTTP and WebSocket), and a fake native side that signs in
// through its page and keeps the session-tracking state the timer flows need.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FakeNative, type SessionUser } from './fake-native';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../../../..');

export interface DevService {
  origin: string;
  apiBase: string;
  wsBase: string;
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  close(): Promise<void>;
}

function binary(): string {
  const given = process.env.TRELLION_DEVSERVICE;
  const path = given ?? resolve(repo, 'build/release/devservice/trellion-devservice');
  if (!existsSync(path)) throw new Error(`Build the dev service first (cmake --build --preset release --target trellion-devservice): ${path}`);
  return path;
}

/** Starts the dev service on a free loopback port. */
export async function startDevService(): Promise<DevService> {
  const child: ChildProcess = spawn(binary(), ['--port', '0', '--threads', '2'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const origin = await new Promise<string>((resolveOrigin, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the dev service did not start')), 10_000);
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveOrigin(m[1]!);
      }
    });
    child.on('exit', (code) => reject(new Error(`the dev service ended (${code})`)));
  });
  const control = async <T,>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(`${origin}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${text}`);
    const parsed = text ? (JSON.parse(text) as { data?: T }) : {};
    return (parsed.data ?? parsed) as T;
  };
  return {
    origin,
    apiBase: `${origin}/api`,
    wsBase: origin.replace(/^http/, 'ws'),
    control,
    close: () =>
      new Promise<void>((r) => {
        child.once('exit', () => r());
        child.kill('SIGTERM');
      }),
  };
}

const b64url = (b: Buffer) => b.toString('base64url');

/**
 * The program's side as far as these flows need it: the browser sign-in with its loopback hand-back,
 * the token, sign-out, the tracked session, the recording consent and the running-timer sync.
 */
export class DevServiceNative extends FakeNative {
  /** Addresses the page asked the system's browser to open. */
  readonly opened: string[] = [];
  recordingAllowed = false;
  presenceWorkspace: string | null = null;
  tracked: { workspaceId: string; sessionId: string | null } | null = null;
  private listener: Server | null = null;

  constructor(readonly dev: DevService, user: SessionUser | null = null, token?: string) {
    super({ apiBase: dev.apiBase, wsBase: dev.wsBase, user, token });
  }

  override async invoke(label: string, cmd: string, args: Record<string, unknown>): Promise<unknown> {
    switch (cmd) {
      case 'auth_browser_start':
        this.calls.push({ label, cmd, args });
        return this.browserStart(typeof args.email === 'string' ? args.email : null);
      case 'auth_browser_cancel':
        this.calls.push({ label, cmd, args });
        this.closeListener();
        return null;
      case 'auth_sign_out':
        this.calls.push({ label, cmd, args });
        await this.apiRequest({ method: 'POST', path: '/auth/sign-out', body: {} }).catch(() => {});
        return null;
      case 'forget_session':
        this.token = undefined;
        return super.invoke(label, cmd, args);
      case 'plugin:shell|open':
        this.opened.push(String(args.path));
        return super.invoke(label, cmd, args);
      case 'set_recording_allowed':
        this.recordingAllowed = args.allowed === true;
        break;
      case 'set_presence_workspace':
        this.presenceWorkspace = typeof args.workspaceId === 'string' ? args.workspaceId : null;
        break;
      case 'start_session_tracking':
        this.tracked = { workspaceId: String(args.workspaceId), sessionId: (args.sessionId as string) ?? null };
        break;
      case 'end_session_tracking':
        this.tracked = null;
        break;
      case 'idle_stop_heard':
        this.calls.push({ label, cmd, args });
        return false;
      case 'sync_running_timer':
        this.calls.push({ label, cmd, args });
        return this.syncRunningTimer();
    }
    return super.invoke(label, cmd, args);
  }

  closeListener(): void {
    this.listener?.close();
    this.listener = null;
  }

  private async browserStart(email: string | null): Promise<string> {
    this.closeListener();
    const verifier = b64url(randomBytes(32));
    const challenge = b64url(createHash('sha256').update(verifier).digest());
    const state = b64url(randomBytes(16));
    const server = createServer(async (req, res) => {
      const url = new URL(req.url ?? '/', 'http://x');
      if (url.pathname !== '/callback' || url.searchParams.get('state') !== state) {
        res.writeHead(404).end();
        return;
      }
      const exchange = await fetch(`${this.dev.apiBase}/desktop/token`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ code: url.searchParams.get('code'), verifier }),
      });
      const answer = (await exchange.json()) as { data?: { token: string; user: SessionUser }; message?: string };
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>Continue to the app</p>');
      this.closeListener();
      if (answer.data) {
        this.token = answer.data.token;
        this.user = answer.data.user;
        await this.emit('auth:browser', { user: answer.data.user });
      } else {
        await this.emit('auth:browser', { error: answer.message ?? 'The sign-in failed.' });
      }
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
    this.listener = server;
    const port = (server.address() as AddressInfo).port;
    const query = new URLSearchParams({ challenge, state, port: String(port) });
    if (email) query.set('email', email);
    return `${this.dev.origin}/desktop-auth?${query}`;
  }

  /** The running timer of the presence workspace, adopted (and announced) when recording is allowed. */
  private async syncRunningTimer(): Promise<unknown> {
    const none = { running: null, holding: false, needsNotice: false };
    const w = this.presenceWorkspace;
    if (!w) return none;
    const answer = (await this.apiRequest({ method: 'GET', path: `/workspaces/${w}/time/timer/current`, body: null })) as {
      status: number;
      body: string;
    };
    const t = answer.status === 200 ? (JSON.parse(answer.body) as { data: Record<string, unknown> | null }).data : null;
    if (!t) return none;
    const running = {
      id: t.id,
      workspaceId: t.workspaceId,
      projectCode: t.projectCode,
      taskCode: t.taskCode,
      taskTitle: t.taskTitle,
      sectionId: t.sectionId ?? null,
      sectionName: t.sectionName ?? null,
      startedAt: t.startedAt,
      elapsed: Math.max(0, Math.floor((Date.now() - Date.parse(String(t.startedAt))) / 1000)),
      observedAtMs: Date.now(),
    };
    if (this.tracked?.sessionId !== running.id) {
      if (!this.recordingAllowed) return { running, holding: false, needsNotice: true };
      this.tracked = { workspaceId: String(t.workspaceId), sessionId: String(t.id) };
      // Like the program: the adoption is announced before the answer.
      await this.emit('brannoval:timer-adopted', running);
    }
    return { running, holding: true, needsNotice: false };
  }
}
