import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { K } from '../../local/keys';
import { cacheKeys, serviceCache } from '../../service/cache';
import { useSelectionStore } from '../../stores/selection';
import { useTimerStore } from '../../stores/timer';
import { fakeBridge, installPage } from '../../testing/fakes';
import { candidatesOf, startTaskSuggester } from './suggester';
import { useSuggestionStore } from './store';

const projects = [
  { id: 'WEB', name: 'Web', color: '#000' },
  { id: 'ops', name: 'Ops', color: '#000' },
];

describe('suggestion candidates', () => {
  it.each([
    ['address first, then title, no repeats', { app: 'Firefox', title: 'OPS-2 and WEB-1', url: 'https://x/WEB-1' }, null, ['WEB-1', 'OPS-2']],
    ["only the selected workspace's projects", { app: 'Code', title: 'API-3 WEB-4' }, null, ['WEB-4']],
    ['drops the selected task', { app: 'Code', title: 'WEB-4 WEB-5' }, 'web-4', ['WEB-5']],
    ['nothing from Trellion itself', { app: 'trellion-desktop', title: 'WEB-4' }, null, []],
  ])('%s', (_n, w, selected, codes) => expect(candidatesOf(w, projects, selected)).toEqual(codes));
});

describe('suggestion store', () => {
  const s = (id: string) => ({ kind: 'start' as const, project: projects[0]!, task: { id, code: id, title: id } });
  it('a dismissed task is not offered again until cleared', () => {
    const store = useSuggestionStore.getState();
    store.offer(s('WEB-1'));
    store.dismiss();
    store.offer(s('WEB-1'));
    expect(useSuggestionStore.getState().suggestion).toBeNull();
    store.offer(s('WEB-2'));
    expect(useSuggestionStore.getState().suggestion?.task.id).toBe('WEB-2');
    store.clear();
    store.offer(s('WEB-1'));
    expect(useSuggestionStore.getState().suggestion?.task.id).toBe('WEB-1');
  });
});

describe('task suggester', () => {
  const tasks = { WEB: [{ code: 'WEB-1', title: 'One' }, { code: 'WEB-2', title: 'Two' }], OPS: [{ code: 'OPS-3', title: 'Three' }] };
  let emit: (event: string, payload: unknown) => void;
  let win: EventTarget;
  let page: ReturnType<typeof fakeBridge>;
  let boardGate: Record<string, Promise<void>>;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000_000);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const listeners = new Map<string, (e: { event: string; payload: unknown }) => void>();
    boardGate = {};
    page = fakeBridge({
      api_request: async ({ path }) => {
        const p = String(path);
        const code = /projects\/(\w+)\/board/.exec(p)?.[1];
        if (code) {
          await boardGate[code];
          return { status: 200, body: JSON.stringify({ data: { columns: [{ isDone: false, tasks: tasks[code as keyof typeof tasks] }] } }) };
        }
        return { status: 200, body: '{"data":[]}' };
      },
    });
    page.bridge.listen = (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    };
    emit = (event, payload) => listeners.get(event)?.({ event, payload });
    win = installPage(page.bridge).win;
    localStorage.setItem(K.localOwner, 'u1');
    localStorage.setItem(`${K.recordingNoticePrefix}u1`, '3');
    serviceCache.clear();
    serviceCache.setQueryData(cacheKeys.projects('w1'), projects.map((p) => ({ ...p, id: p.id.toUpperCase() })));
    useSelectionStore.setState({ selectedWorkspace: { id: 'w1', name: 'W' }, selectedProject: null, selectedTask: null });
    useTimerStore.setState({ running: false });
    useSuggestionStore.getState().clear();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const offered = () => useSuggestionStore.getState().suggestion;

  it('while a timer runs, only the latest window event is offered', async () => {
    const stop = startTaskSuggester(win);
    useTimerStore.setState({ running: true });
    let release!: () => void;
    boardGate.WEB = new Promise<void>((r) => (release = r));
    emit('brannoval:window', { app: 'Code', title: 'WEB-1' });
    emit('brannoval:window', { app: 'Code', title: 'OPS-3' });
    await vi.waitFor(() => expect(offered()?.task.id).toBe('OPS-3'));
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(offered()?.task.id).toBe('OPS-3');
    expect(offered()?.kind).toBe('switch');
    stop();
  });

  it('looks behind the window on focus at most every 5 minutes, and only when stopped with the notice accepted', async () => {
    let answer: unknown = { app: 'Firefox', title: 'WEB-2 review' };
    page.handlers.peek_window_behind = () => answer;
    const stop = startTaskSuggester(win);
    const peeks = () => page.calls.filter((c) => c.cmd === 'peek_window_behind').length;

    win.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(offered()).toMatchObject({ kind: 'start', task: { id: 'WEB-2' } }));
    await new Promise((r) => setTimeout(r, 0));
    vi.setSystemTime(1_000_000_000 + 299_000);
    win.dispatchEvent(new Event('focus'));
    expect(peeks()).toBe(1);

    vi.setSystemTime(1_000_000_000 + 301_000);
    useSuggestionStore.getState().clear();
    answer = 'raised';
    win.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(peeks()).toBe(2));
    expect(offered()).toBeNull();

    vi.setSystemTime(1_000_000_000 + 700_000);
    useTimerStore.setState({ running: true });
    win.dispatchEvent(new Event('focus'));
    win.dispatchEvent(new Event('blur'));
    expect(peeks()).toBe(2);
    expect(page.calls.at(-1)?.cmd).toBe('window_blurred');
    stop();
  });
});
