import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage } from '../testing/fakes';
import { askForSection, registerSectionAnswerer } from './flow';

let page: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  page = fakeBridge();
  installPage(page.bridge);
});
afterEach(() => vi.unstubAllGlobals());

describe('section question', () => {
  it('without a picker mounted, says where to pick and asks the window to come forward', async () => {
    await expect(askForSection({ workspaceId: 'w', projectId: 'WEB', taskId: 'WEB-9' })).rejects.toThrow(
      'WEB-9 is divided into sections. Open Trellion to pick one.',
    );
    await vi.waitFor(() => expect(page.calls.map((c) => c.cmd)).toEqual(['plugin:window|show', 'plugin:window|set_focus']));
  });

  it('goes to the mounted picker, and to nobody once it is gone', async () => {
    const off = registerSectionAnswerer(async (q) => ({ id: 's-1', name: `for ${q.taskId}` }));
    expect(await askForSection({ workspaceId: 'w', projectId: 'WEB', taskId: 'WEB-9' })).toEqual({ id: 's-1', name: 'for WEB-9' });
    off();
    await expect(askForSection({ workspaceId: 'w', projectId: 'WEB', taskId: 'WEB-9' })).rejects.toThrow(/divided into sections/);
  });
});
