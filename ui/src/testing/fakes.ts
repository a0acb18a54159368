// Test doubles for the page: an in-memory local storage and a scriptable native bridge.
import { vi } from 'vitest';
import type { NativeBridge } from '../bridge/native';

export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(key: string) {
    return this.map.has(key) ? this.map.get(key)! : null;
  }
  key(index: number) {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  setItem(key: string, value: string) {
    this.map.set(key, String(value));
  }
  entries(): Record<string, string> {
    return Object.fromEntries(this.map);
  }
}

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A bridge whose commands answer from `handlers`; a missing handler answers null. Calls and the page's
 * own emits are recorded; `deliver` plays a native event to the page's listeners.
 */
export function fakeBridge(handlers: Record<string, Handler> = {}) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const emitted: Array<{ event: string; payload: unknown }> = [];
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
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
  return { bridge, calls, handlers, emitted, deliver };
}

/** Installs a window-like global with the bridge and a fresh local storage. */
export function installPage(bridge: NativeBridge) {
  const win = new EventTarget() as EventTarget & { __TRELLION_BRIDGE__: NativeBridge };
  win.__TRELLION_BRIDGE__ = bridge;
  const storage = new MemoryStorage();
  vi.stubGlobal('window', win);
  vi.stubGlobal('localStorage', storage);
  return { win, storage };
}

/** A promise with its settle functions, for answers that arrive late. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
