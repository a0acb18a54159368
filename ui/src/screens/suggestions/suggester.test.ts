import { describe, expect, it } from 'vitest';
import { candidatesOf } from './suggester';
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
