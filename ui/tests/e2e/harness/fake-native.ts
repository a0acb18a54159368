// The program's side of the bridge, for browser tests: key-value files in memory, a window that is the
// page's viewport, and `api_request` forwarded to a service with the program's own path and method checks.
import type { Page } from '@playwright/test';

export interface SessionUser {
  id: string;
  email: string;
  name?: string;
  image?: string | null;
}

export interface Call {
  label: string;
  cmd: string;
  args: Record<string, unknown>;
}

const kNotApiPath = 'Not a Trellion API path.';
const kUnknownMethod = 'Unknown method.';
const kUnreachable = 'Could not reach Trellion. Check your connection.';

/** The program's checks of a path from the web interface, in its order. */
export function apiPathProblem(path: string): string | null {
  if (path === '' || !path.startsWith('/') || (path.length > 1 && path.startsWith('//'))) return kNotApiPath;
  if (path.includes('://') || path.includes('\\') || path.includes('..')) return kNotApiPath;
  // An encoded dot, a control byte, a blank or a fragment would change what the request line says.
  // eslint-disable-next-line no-control-regex -- control bytes are what this refuses
  if (/%2e/i.test(path) || /[\u0000-\u0020\u007f#]/.test(path)) return kNotApiPath;
  return null;
}

const kToken = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
export function normaliseMethod(method: string): string | null {
  const upper = method.toUpperCase();
  // TRACE echoes the request, bearer token and all; CONNECT asks for a tunnel.
  if (upper === 'TRACE' || upper === 'CONNECT') return null;
  return kToken.test(upper) ? upper : null;
}

const kProgramCommands = new Set([
  'kv_read', 'kv_write', 'get_platform', 'app_environment', 'quit_app', 'update_tray_menu', 'update_tray_title',
  'open_media_settings', 'open_automation_settings', 'open_screen_recording_settings', 'check_macos_permissions',
  'set_recording_allowed', 'start_session_tracking', 'end_session_tracking', 'notification_status',
  'native_notification_send', 'native_notification_permission', 'browser_access_status', 'request_browser_access',
  'auth_browser_start', 'auth_browser_cancel', 'auth_sign_out', 'auth_session', 'api_request', 'forget_session',
  'start_tracking', 'stop_tracking', 'start_activity_sync', 'stop_activity_sync', 'clear_local_data',
  'peek_window_behind', 'sync_running_timer', 'idle_stop_heard', 'nudge_close', 'nudge_open', 'nudge_ready',
  'window_blurred', 'set_nudge_enabled', 'set_presence_workspace', 'open_changelog', 'fetch_changelog',
]);

// The program's grants (its capabilities): every window may call the read-only core commands; the main
// and changelog windows also the ones below. Anything else is refused, as the program refuses it.
const kCoreCommands = new Set([
  'plugin:window|is_minimized', 'plugin:window|is_visible', 'plugin:window|outer_size', 'plugin:window|inner_size',
  'plugin:window|outer_position', 'plugin:window|scale_factor', 'plugin:window|current_monitor',
  'plugin:window|primary_monitor', 'plugin:app|version',
]);
const kMainGrants = new Set([
  'plugin:process|exit', 'plugin:process|restart', 'plugin:shell|open', 'plugin:updater|check',
  'plugin:updater|download', 'plugin:updater|install', 'plugin:updater|download_and_install', 'plugin:updater|close',
  'plugin:window|set_size', 'plugin:window|set_position',
  ...['batch', 'cancel', 'check_permissions', 'create_channel', 'delete_channel', 'get_active', 'get_pending',
    'is_permission_granted', 'list_channels', 'notify', 'permission_state', 'register_action_types',
    'register_listener', 'remove_active', 'request_permission', 'show'].map((c) => `plugin:notification|${c}`),
]);
const kOpenPattern = /^((mailto:\w+)|(tel:\w+)|(https?:\/\/\w+)).+/;

export function pluginAllowed(label: string, cmd: string): boolean {
  if (kCoreCommands.has(cmd)) return true;
  return (label === 'main' || label === 'changelog') && kMainGrants.has(cmd);
}

/** An update the feed offers (the program's own build has no signed feed, so it finds none). */
export interface FakeUpdate {
  version: string;
  /** How a download-and-install ends. */
  install?: 'ok' | 'fail';
}

export interface FakeNativeOptions {
  /** The service's API base, "http://127.0.0.1:47615/api" for the dev service. */
  apiBase: string;
  wsBase?: string;
  token?: string;
  user?: SessionUser | null;
  changelog?: string;
  version?: string;
  update?: FakeUpdate | null;
}

export class FakeNative {
  readonly kv = new Map<string, string>();
  readonly calls: Call[] = [];
  readonly pages = new Map<string, Page>();
  user: SessionUser | null;
  /** The bearer token `api_request` sends; sign-in and sign-out change it. */
  token: string | undefined;
  changelog: string;
  /** Pixels the window frame adds above the page. */
  frame = 28;
  /** Whether the window is on screen (the tray can hide it). */
  visible = true;
  position = { x: 200, y: 120 };
  readonly workArea = { x: 0, y: 0, width: 1920, height: 1040 };

  constructor(readonly options: FakeNativeOptions) {
    this.user = options.user ?? null;
    this.token = options.token;
    this.changelog = options.changelog ?? '[]';
    this.update = options.update ?? null;
  }

  /** Makes `page` the window `label`, showing `view`. Call before the page navigates. */
  async attach(page: Page, label: string, view?: string, shim?: string): Promise<void> {
    this.pages.set(label, page);
    await page.exposeFunction('__fakeNativeInvoke', (l: string, cmd: string, args: Record<string, unknown>) =>
      this.invoke(l, cmd, args ?? {}).then(
        (value) => ({ ok: true, value: value ?? null }),
        (error: unknown) => ({ ok: false, error: typeof error === 'string' ? error : String(error) }),
      ),
    );
    await page.exposeFunction('__fakeNativeEmit', (event: string, payload: unknown) => this.emit(event, payload));
    await page.addInitScript((cfg) => {
      (window as unknown as { __FAKE_NATIVE__: unknown }).__FAKE_NATIVE__ = cfg;
    }, view === undefined ? { label } : { label, view });
    if (shim) await page.addInitScript({ content: shim });
  }

  async emit(event: string, payload: unknown): Promise<void> {
    for (const page of this.pages.values()) {
      await page.evaluate(([e, p]) => window.__fakeNativeDeliver?.(e, p), [event, payload] as const).catch(() => {});
    }
  }

  commands(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Whether a restart was asked for (the process would end here). */
  restarted = false;
  /** How long an update check takes, in ms. */
  checkDelayMs = 0;
  update: FakeUpdate | null = null;
  private nextRid = 1;

  async invoke(label: string, cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ label, cmd, args });
    if (cmd.startsWith('plugin:')) {
      if (!pluginAllowed(label, cmd)) throw `${cmd} not allowed for window ${label}`;
      return this.plugin(label, cmd, args);
    }
    if (!kProgramCommands.has(cmd)) throw `unknown command ${cmd}`;
    switch (cmd) {
      case 'kv_read':
        return this.kv.get(this.kvKey(args.key)) ?? null;
      case 'kv_write':
        this.kv.set(this.kvKey(args.key), String(args.value ?? ''));
        return null;
      case 'auth_session':
        return this.user;
      case 'forget_session':
        this.user = null;
        return null;
      case 'app_environment':
        return { name: 'dev', wsBase: this.options.wsBase ?? 'ws://127.0.0.1:47615', updates: true };
      case 'get_platform':
        return 'linux';
      case 'fetch_changelog':
        return this.changelog;
      case 'api_request':
        return this.apiRequest(args);
      default:
        return null;
    }
  }

  private kvKey(key: unknown): string {
    if (typeof key !== 'string' || !/^[A-Za-z0-9_-]+$/.test(key)) throw 'invalid key';
    return key;
  }

  protected async apiRequest(args: Record<string, unknown>): Promise<unknown> {
    const path = String(args.path ?? '');
    const problem = apiPathProblem(path);
    if (problem) throw problem;
    const method = normaliseMethod(String(args.method ?? ''));
    if (!method) throw kUnknownMethod;
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    const hasBody = args.body !== undefined && args.body !== null;
    if (hasBody) headers['Content-Type'] = 'application/json';
    let response: Response;
    try {
      response = await fetch(this.options.apiBase + path, {
        method,
        headers,
        body: hasBody ? JSON.stringify(args.body) : undefined,
        signal: AbortSignal.timeout(20_000),
      });
    } catch {
      throw kUnreachable;
    }
    const body = await response.text().catch(() => '');
    return { status: response.status, body };
  }

  private async plugin(label: string, cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const page = this.pages.get(label);
    const viewport = page?.viewportSize() ?? { width: 420, height: 640 };
    const w = this.workArea;
    switch (cmd) {
      case 'plugin:app|version':
        return this.options.version ?? '0.9.7';
      case 'plugin:window|is_minimized':
        return false;
      case 'plugin:window|is_visible':
        return this.visible;
      case 'plugin:window|scale_factor':
        return 1;
      case 'plugin:window|inner_size':
        return { width: viewport.width, height: viewport.height };
      case 'plugin:window|outer_size':
        return { width: viewport.width, height: viewport.height + this.frame };
      case 'plugin:window|outer_position':
        return this.position;
      case 'plugin:window|current_monitor':
      case 'plugin:window|primary_monitor':
        return {
          name: 'fake',
          position: { x: 0, y: 0 },
          size: { width: w.width, height: w.height + 40 },
          workArea: { position: { x: w.x, y: w.y }, size: { width: w.width, height: w.height } },
          scaleFactor: 1,
        };
      case 'plugin:window|set_size':
        await page?.setViewportSize({ width: Number(args.width), height: Math.round(Number(args.height)) });
        return null;
      case 'plugin:window|set_position':
        this.position = { x: Number(args.x), y: Number(args.y) };
        return null;
      case 'plugin:shell|open':
        if (typeof args.path !== 'string') throw 'invalid args `path` for command open';
        if (!kOpenPattern.test(args.path)) throw 'the address is not allowed to be opened';
        return null;
      case 'plugin:notification|notify':
        return null;
      case 'plugin:updater|check': {
        if (this.checkDelayMs) await new Promise((r) => setTimeout(r, this.checkDelayMs));
        const u = this.update;
        return u ? { rid: this.nextRid++, version: u.version, currentVersion: this.options.version ?? '0.9.7', date: null, body: null } : null;
      }
      case 'plugin:updater|close':
        return null;
      case 'plugin:updater|download_and_install':
        if (!this.update || this.update.install === 'fail') throw 'no update is available';
        return null;
      case 'plugin:process|restart':
        this.restarted = true;
        return null;
      default:
        // Granted but not served by the shell, like the program's own window commands.
        throw `command ${cmd} not found`;
    }
  }
}
