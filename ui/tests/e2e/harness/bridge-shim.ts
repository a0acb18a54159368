// Runs in the page before its scripts, like the program's own bridge: commands and events go to the
// test process through two exposed functions.
import type { NativeBridge, NativeEvent } from '../../../src/bridge/native';

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };
declare global {
  interface Window {
    __fakeNativeInvoke(label: string, cmd: string, args: unknown): Promise<Answer>;
    __fakeNativeEmit(event: string, payload: unknown): Promise<void>;
    __fakeNativeDeliver(event: string, payload: unknown): void;
    __FAKE_NATIVE__?: { label: string; view?: string };
  }
}

const config = window.__FAKE_NATIVE__ ?? { label: 'main' };
const listeners = new Map<string, Set<(e: NativeEvent) => void>>();

const bridge: NativeBridge = {
  label: config.label,
  async invoke(cmd, args = {}) {
    const answer = await window.__fakeNativeInvoke(config.label, cmd, JSON.parse(JSON.stringify(args)));
    if (!answer.ok) throw answer.error;
    return answer.value;
  },
  listen(event, handler) {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  },
  async emit(event, payload) {
    await window.__fakeNativeEmit(event, payload ?? null);
  },
};

window.__TRELLION_BRIDGE__ = bridge;
window.__fakeNativeDeliver = (event, payload) => listeners.get(event)?.forEach((h) => h({ event, payload }));
if (config.view !== undefined) window.__BRANNOVALE_VIEW__ = config.view;
