// A page for flow tests: a bridge whose events reach listeners, and a service scripted by method and path.
import { vi } from 'vitest';
import type { NativeBridge } from '../bridge/native';
import { MemoryStorage } from './fakes';

export type Handler = (args: Record<string, unknown>) => unknown;
export interface Answer {
  status: number;
  body?: unknown;
}
/** A route answers a status and body (an object is sent as JSON), or a promise of one. */
export type Route = (body: unknown, path: string) => Answer | Promise<Answer>;

export const ok = (data: unknown, status = 200): Answer => ({ status, body: { data } });
export const fail = (status: number, error?: string, message = 'Refused'): Answer => ({
  status,
  body: error ? { message, error } : { message },
});

export function testPage() {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const requests: Array<{ method: string; path: string; body: unknown }> = [];
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const emitted: Array<{ event: string; payload: unknown }> = [];
  const routes = new Map<string, Route>();
  const handlers: Record<string, Handler> = {
    api_request: async (args) => {
      const method = String(args.method);
      const path = String(args.path);
      requests.push({ method, path, body: args.body });
      const route = routes.get(`${method} ${path.split('?')[0]}`);
      const answer = route ? await route(args.body, path) : fail(404, 'NOT_FOUND', 'Not found');
      const body = answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
      return { status: answer.status, body };
    },
  };
  const deliver = (event: string, payload: unknown) => {
    for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
  };
  const bridge: NativeBridge = {
    label: 'main',
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args: args as Record<string, unknown> });
      const h = handlers[cmd];
      return h ? h(args as Record<string, unknown>) : null;
    },
    listen: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit: async (event, payload) => {
      emitted.push({ event, payload });
      deliver(event, payload);
    },
  };
  const win = new EventTarget() as EventTarget & { __TRELLION_BRIDGE__: NativeBridge };
  win.__TRELLION_BRIDGE__ = bridge;
  const storage = new MemoryStorage();
  vi.stubGlobal('window', win);
  vi.stubGlobal('localStorage', storage);
  return {
    bridge,
    calls,
    requests,
    emitted,
    handlers,
    routes,
    storage,
    /** A native event from the program. */
    deliver,
    route(method: string, path: string, answer: Route | Answer) {
      routes.set(`${method} ${path}`, typeof answer === 'function' ? answer : () => answer);
    },
    commands: (cmd?: string) => calls.filter((c) => c.cmd !== 'api_request' && (!cmd || c.cmd === cmd)).map((c) => (cmd ? c.args : c.cmd)),
    reset() {
      calls.length = 0;
      requests.length = 0;
      emitted.length = 0;
      routes.clear();
    },
  };
}

export type TestPage = ReturnType<typeof testPage>;

/** Lets every pending promise callback run (with or without fake timers). */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
