// A page for flow tests: a bridge whose events reach listeners, and a service scripted by method and path.
import { fakeBridge, installPage } from './fakes';

export type { Handler } from './fakes';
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
  const requests: Array<{ method: string; path: string; body: unknown }> = [];
  const routes = new Map<string, Route>();
  const { bridge, calls, handlers, emitted, deliver } = fakeBridge({
    api_request: async (args) => {
      const method = String(args.method);
      const path = String(args.path);
      requests.push({ method, path, body: args.body });
      const route = routes.get(`${method} ${path.split('?')[0]}`);
      const answer = route ? await route(args.body, path) : fail(404, 'NOT_FOUND', 'Not found');
      const body = answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
      return { status: answer.status, body };
    },
  });
  const { storage } = installPage(bridge);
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
