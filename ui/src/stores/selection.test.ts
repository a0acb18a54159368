import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { K } from '../local/keys';
import { testPage, type TestPage } from '../testing/page';

let page: TestPage;
beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());

describe('the selection', () => {
  it('restores ids from storage and matches them once the cached records arrive', async () => {
    page.storage.setItem(K.selection, '{"workspaceId":"w1","projectId":"WEB","taskId":"WEB-2"}');
    vi.resetModules();
    const { useSelectionStore, startSelectionMatching } = await import('./selection');
    const { serviceCache: cache, cacheKeys: keys } = await import('../service/cache');
    expect(useSelectionStore.getState()).toMatchObject({
      selectedWorkspace: { id: 'w1' },
      selectedProject: { id: 'WEB' },
      selectedTask: { id: 'WEB-2' },
    });
    startSelectionMatching();
    cache.setQueryData(keys.projects('w1'), [{ id: 'WEB', name: 'Website', color: '#3b82f6' }]);
    // The project waits for nothing but its own list; the task list is not there yet.
    expect(useSelectionStore.getState().selectedProject).toEqual({ id: 'WEB', name: 'Website', color: '#3b82f6' });
    expect(useSelectionStore.getState().selectedTask).toEqual({ id: 'WEB-2' });
    cache.setQueryData(keys.workspaces(), [{ id: 'w1', name: 'Studio' }]);
    cache.setQueryData(keys.tasks('w1', 'WEB'), [{ id: 'WEB-2', code: 'WEB-2', title: 'Header' }]);
    expect(useSelectionStore.getState()).toMatchObject({
      selectedWorkspace: { id: 'w1', name: 'Studio' },
      selectedTask: { id: 'WEB-2', code: 'WEB-2', title: 'Header' },
    });
  });

  it('unreadable stored selections count as empty', async () => {
    page.storage.setItem(K.selection, '{"workspaceId":7,');
    vi.resetModules();
    const { useSelectionStore } = await import('./selection');
    expect(useSelectionStore.getState()).toMatchObject({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  });
});
