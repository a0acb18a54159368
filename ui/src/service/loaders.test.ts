import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage } from '../testing/fakes';
import { loadProjects, loadTasks } from './loaders';

type Route = (path: string) => { status: number; body: string };
let paths: string[];

function serve(route: Route) {
  paths = [];
  installPage(
    fakeBridge({
      api_request: ({ path }) => {
        paths.push(path as string);
        return route(path as string);
      },
    }).bridge,
  );
}
const ok = (data: unknown) => ({ status: 200, body: JSON.stringify({ data }) });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('loadProjects', () => {
  it('pages until the total is reached, encodes ids and maps colours', async () => {
    serve((path) =>
      path.includes('page=1')
        ? ok({ items: [{ code: 'WEB', name: 'Web', icon: 'web', color: 'teal' }], total: 2 })
        : ok({ items: [{ code: 'APP', name: 'App', icon: null, color: 'plaid' }], total: 2 }),
    );
    const projects = await loadProjects('w/1', 'u&2');
    expect(paths).toEqual([
      '/workspaces/w%2F1/projects?status=active&page=1&memberId=u%262',
      '/workspaces/w%2F1/projects?status=active&page=2&memberId=u%262',
    ]);
    expect(projects).toEqual([
      { id: 'WEB', name: 'Web', icon: 'web', color: '#14b8a6' },
      { id: 'APP', name: 'App', icon: null, color: '#6b7280' },
    ]);
  });

  it('stops at an empty page and leaves the member out without a user', async () => {
    serve(() => ok({ items: [], total: 5 }));
    expect(await loadProjects('w1', null)).toEqual([]);
    expect(paths).toEqual(['/workspaces/w1/projects?status=active&page=1']);
  });
});

describe('loadTasks', () => {
  const board = ok({
    columns: [
      { isDone: false, tasks: [{ code: 'WEB-1', title: 'Login' }, { code: 'WEB-2', title: 'Logout' }] },
      { isDone: true, tasks: [{ code: 'WEB-3', title: 'Shipped' }] },
    ],
  });

  it.each([
    ['net of running seconds', ok([{ taskCode: 'WEB-1', seconds: 100, runningSeconds: 40 }]), [60, 0], [0, 0]],
    ['as reported when running seconds are missing', ok([{ taskCode: 'WEB-1', seconds: 100 }]), [100, 0], ['at', 'at']],
  ])('reads task totals %s', async (_name, totals, expectedTotals, expectedAt) => {
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    serve((path) => (path.includes('task-totals') ? totals : board));
    const tasks = await loadTasks('w1', 'WEB', 'u1');
    expect(tasks.map((t) => t.id)).toEqual(['WEB-1', 'WEB-2']);
    expect(tasks.map((t) => t.totalTimeSpent)).toEqual(expectedTotals);
    expect(tasks.map((t) => t.totalsAt)).toEqual(expectedAt.map((a) => (a === 'at' ? 1234 : a)));
    expect(paths).toContain('/workspaces/w1/projects/WEB/board?assigneeId=u1');
  });

  it('leaves totals unset when the totals request fails, and fails with the board', async () => {
    serve((path) => (path.includes('task-totals') ? { status: 500, body: '' } : board));
    const tasks = await loadTasks('w1', 'WEB', null);
    expect(tasks[0]).toEqual({ id: 'WEB-1', code: 'WEB-1', title: 'Login', icon: null });

    serve(() => ({ status: 403, body: '{"message":"No access"}' }));
    await expect(loadTasks('w1', 'WEB', null)).rejects.toMatchObject({ statusCode: 403, message: 'No access' });
  });
});
