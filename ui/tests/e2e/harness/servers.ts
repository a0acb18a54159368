// The built interface served over loopback, and a stand-in for the service when no dev service is given.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import type { AddressInfo } from 'node:net';

const kTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

export interface Running {
  origin: string;
  close(): Promise<void>;
}

function listen(server: Server): Promise<string> {
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}`)),
  );
}

const closer = (server: Server) => () => new Promise<void>((r) => server.close(() => r()));

/** The program's content security policy for its pages, with the same allowances for a plain-http service. */
export function contentSecurityPolicy(apiBase: string, wsBase = ''): string {
  let connect = "'self' app://localhost https: wss:";
  for (const url of [apiBase, wsBase]) {
    if (!url || url.startsWith('https://') || url.startsWith('wss://')) continue;
    const origin = url.match(/^[a-z]+:\/\/[^/]+/)?.[0] ?? url;
    if (!connect.includes(` ${origin}`)) connect += ` ${origin}`;
  }
  return (
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
    "img-src 'self' data: blob: https:; media-src 'self' data: blob: https:; font-src 'self' data:; " +
    `worker-src 'self' blob:; connect-src ${connect}`
  );
}

export async function serveDist(dir: string, csp: string): Promise<Running> {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, rel === '/' ? 'index.html' : rel);
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers: Record<string, string> = { 'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream' };
      if (extname(file) === '.html') headers['Content-Security-Policy'] = csp;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return { origin: await listen(server), close: closer(server) };
}

export interface StubRequest {
  method: string;
  path: string;
  authorization?: string;
  body: string;
}

export const kStubWorkspaces = [
  { id: 'w-studio', name: 'Studio North' },
  { id: 'w-lab', name: 'Night <b>Lab</b>' },
];

export const kStubProjects = [
  { code: 'WEB', name: 'Storefront', icon: 'web', color: 'blue', status: 'active' },
  { code: 'OPS', name: 'Operations', icon: 'ops', color: 'teal', status: 'active' },
  { code: 'LAB', name: 'Skunkworks', icon: 'unheard-of', color: 'pink', status: 'active' },
];

export const kStubTasks: Record<string, Array<{ code: string; title: string; icon: string | null; sectionCount?: number }>> = {
  WEB: [
    { code: 'WEB-142', title: 'Checkout redesign', icon: 'feature' },
    { code: 'WEB-7', title: 'Fix the login redirect loop on <b>Safari</b>', icon: 'bug' },
    { code: 'WEB-9', title: 'Launch plan', icon: 'release', sectionCount: 4 },
  ],
  OPS: [{ code: 'OPS-3', title: 'Rotate certificates', icon: 'security' }],
  LAB: [],
};

export const kStubSections = [
  { id: 's-1', name: 'Research', position: 1, done: true, running: false, points: 2, mySeconds: 3600, checklist: { done: 3, total: 3 } },
  { id: 's-2', name: 'Copy and visuals', position: 2, done: false, running: true, points: 1, mySeconds: 0, checklist: { done: 2, total: 5 } },
  { id: 's-3', name: 'Partner outreach', position: 3, done: false, running: false, points: 0, mySeconds: 0, checklist: { done: 0, total: 0 } },
  { id: 's-4', name: 'Launch day', position: 4, done: false, running: false, points: 5, mySeconds: 900, checklist: { done: 4, total: 12 } },
];

export interface StubState {
  timer: { id: string; projectCode: string; taskCode: string; sectionId: string | null; sectionName: string | null; startedAt: string } | null;
  availability: { today: string; away: unknown[]; holiday: { name: string } | null };
  summaryDays: Array<{ day: string; seconds: number }>;
  /** Paths (method and path) answered 500 once. */
  failOnce: string[];
}

export const freshStubState = (): StubState => ({
  timer: null,
  availability: { today: 'Tuesday', away: [], holiday: null },
  summaryDays: [],
  failOnce: [],
});

/** Answers the service paths the browser tests touch, from a small seed; everything else is a 404. */
export async function startStubService(): Promise<Running & { requests: StubRequest[]; state: StubState }> {
  const requests: StubRequest[] = [];
  const state: StubState = freshStubState();
  let nextTimer = 1;
  const read = (req: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => resolve(body));
    });
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const body = await read(req);
    requests.push({ method: req.method ?? '', path: url.pathname + url.search, authorization: req.headers.authorization, body });
    const json = (status: number, value: unknown) =>
      res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    const route = `${req.method} ${url.pathname}`;
    const failing = state.failOnce.indexOf(route);
    if (failing >= 0) {
      state.failOnce.splice(failing, 1);
      return json(500, { message: 'The service is having a moment', error: 'INTERNAL' });
    }
    const m = /^\/api\/workspaces\/([^/]+)(\/.*)?$/.exec(url.pathname);
    if (req.method === 'GET' && url.pathname === '/api/workspaces') return json(200, { data: kStubWorkspaces });
    if (!m) return json(404, { message: 'Not found', error: 'NOT_FOUND' });
    const rest = m[2] ?? '';
    const args = (() => {
      try {
        return body ? (JSON.parse(body) as Record<string, unknown>) : {};
      } catch {
        return {};
      }
    })();
    let p: RegExpExecArray | null;
    if (req.method === 'GET' && rest === '/projects') {
      const items = m[1] === 'w-studio' ? kStubProjects : [];
      return json(200, { data: { items, total: items.length, page: 1, pageSize: 20 } });
    }
    if (req.method === 'GET' && (p = /^\/projects\/([^/]+)\/board$/.exec(rest))) {
      const tasks = kStubTasks[decodeURIComponent(p[1]!)] ?? [];
      return json(200, { data: { columns: [{ id: 'c1', name: 'Doing', isDone: false, tasks }, { id: 'c2', name: 'Done', isDone: true, tasks: [{ code: 'WEB-1', title: 'Done already', icon: null }] }] } });
    }
    if (req.method === 'GET' && (p = /^\/projects\/([^/]+)\/tasks\/([^/]+)\/sections$/.exec(rest))) {
      return json(200, { data: { taskCode: decodeURIComponent(p[2]!), sections: kStubSections } });
    }
    if (req.method === 'GET' && rest === '/time/task-totals') {
      return json(200, { data: [{ taskCode: 'WEB-142', seconds: 19_800, runningSeconds: 0 }, { taskCode: 'WEB-7', seconds: 0, runningSeconds: 0 }] });
    }
    if (req.method === 'GET' && rest === '/time/timer/current') return json(200, { data: state.timer });
    if (req.method === 'POST' && rest === '/time/timer/start') {
      const task = Object.values(kStubTasks).flat().find((t) => t.code === args.taskCode);
      if (!task) return json(404, { message: 'No such task', error: 'TASK_NOT_FOUND' });
      if (task.sectionCount && !args.sectionId) return json(409, { message: 'Pick a section', error: 'SECTION_REQUIRED' });
      const section = kStubSections.find((s) => s.id === args.sectionId) ?? null;
      state.timer = {
        id: `t-${nextTimer++}`,
        projectCode: String(args.projectCode),
        taskCode: task.code,
        sectionId: section?.id ?? null,
        sectionName: section?.name ?? null,
        startedAt: new Date().toISOString(),
      };
      return json(201, { data: state.timer });
    }
    if (req.method === 'POST' && rest === '/time/timer/stop') {
      if (!state.timer) return json(404, { message: 'No timer is running', error: 'NO_RUNNING_TIMER' });
      const ended = { ...state.timer, endedAt: new Date().toISOString(), notes: args.notes ?? null };
      state.timer = null;
      return json(200, { data: ended });
    }
    if (req.method === 'GET' && rest === '/availability/now') return json(200, { data: state.availability });
    if (req.method === 'PUT' && rest === '/time/mood') return json(200, { data: args });
    if (req.method === 'GET' && rest === '/time/summary') return json(200, { data: { days: state.summaryDays } });
    if (req.method === 'POST' && /^\/time\/sessions\/[^/]+\/keep-idle$/.test(rest)) {
      return json(200, { data: { keptSeconds: args.seconds, endedAt: new Date().toISOString() } });
    }
    return json(404, { message: 'Not found', error: 'NOT_FOUND' });
  });
  return { origin: await listen(server), close: closer(server), requests, state };
}
