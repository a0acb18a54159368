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

/** Answers the few service paths the browser tests touch; everything else is a 404 with a message. */
export async function startStubService(): Promise<Running & { requests: StubRequest[] }> {
  const requests: StubRequest[] = [];
  const read = (req: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => resolve(body));
    });
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    requests.push({ method: req.method ?? '', path: url.pathname + url.search, authorization: req.headers.authorization, body: await read(req) });
    const json = (status: number, value: unknown) =>
      res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    if (req.method === 'GET' && url.pathname === '/api/workspaces') return json(200, { data: kStubWorkspaces });
    return json(404, { message: 'Not found', error: 'NOT_FOUND' });
  });
  return { origin: await listen(server), close: closer(server), requests };
}
