// Loaders of the cached service data. Answers come wrapped in the service's `data` envelope.
import { useQuery } from '@tanstack/react-query';
import { seg, serviceData } from './api';
import { cacheKeys } from './cache';
import { useAuthStore } from '../stores/auth';

export interface Workspace {
  id: string;
  name: string;
}
export interface Project {
  id: string;
  name: string;
  icon?: string | null;
  color: string;
}
export interface Task {
  id: string;
  code: string;
  title: string;
  icon?: string | null;
  totalTimeSpent?: number;
  totalsAt?: number;
}

export const kProjectColors: Record<string, string> = {
  default: '#6b7280',
  green: '#10b981',
  teal: '#14b8a6',
  blue: '#3b82f6',
  indigo: '#6366f1',
  violet: '#8b5cf6',
  pink: '#ec4899',
  red: '#ef4444',
  orange: '#f97316',
  amber: '#f59e0b',
};

export const projectColor = (name: unknown): string =>
  (typeof name === 'string' && Object.hasOwn(kProjectColors, name) ? kProjectColors[name] : undefined) ??
  kProjectColors.default!;

type Rec = Record<string, unknown>;
const asArray = (v: unknown): Rec[] => (Array.isArray(v) ? (v.filter((x) => typeof x === 'object' && x) as Rec[]) : []);
const asRec = (v: unknown): Rec => (typeof v === 'object' && v !== null ? (v as Rec) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const optStr = (v: unknown): string | null => (typeof v === 'string' ? v : null);

export async function loadWorkspaces(): Promise<Workspace[]> {
  const answer = await serviceData<Rec>('/workspaces');
  return asArray(answer.data).map((w) => ({ id: str(w.id), name: str(w.name) }));
}

const kMaxProjectPages = 20;

export async function loadProjects(workspaceId: string, userId: string | null): Promise<Project[]> {
  const items: Rec[] = [];
  for (let page = 1; page <= kMaxProjectPages; page++) {
    let path = `/workspaces/${seg(workspaceId)}/projects?status=active&page=${page}`;
    if (userId) path += `&memberId=${seg(userId)}`;
    const data = asRec((await serviceData<Rec>(path)).data);
    const pageItems = asArray(data.items);
    items.push(...pageItems);
    const total = typeof data.total === 'number' ? data.total : 0;
    if (pageItems.length === 0 || items.length >= total) break;
  }
  return items.map((p) => ({ id: str(p.code), name: str(p.name), icon: optStr(p.icon), color: projectColor(p.color) }));
}

interface TaskTotal {
  taskCode: string;
  seconds: number;
  runningSeconds?: unknown;
}

export async function loadTasks(workspaceId: string, projectCode: string, userId: string | null): Promise<Task[]> {
  const base = `/workspaces/${seg(workspaceId)}`;
  let boardPath = `${base}/projects/${seg(projectCode)}/board`;
  if (userId) boardPath += `?assigneeId=${seg(userId)}`;
  const boardAt = Date.now();
  const [board, totals] = await Promise.all([
    serviceData<Rec>(boardPath),
    serviceData<Rec>(`${base}/time/task-totals?projectCode=${seg(projectCode)}`).then(
      (a) => asArray(a.data) as unknown as TaskTotal[],
      () => null,
    ),
  ]);
  const columns = asArray(asRec(board.data).columns).filter((c) => c.isDone !== true);
  const tasks: Task[] = columns.flatMap((c) =>
    asArray(c.tasks).map((t) => ({
      id: str(t.code),
      code: str(t.code),
      title: str(t.title),
      icon: optStr(t.icon),
    })),
  );
  if (!totals) return tasks;
  const netOfRunning = totals.length > 0 && totals.every((t) => typeof t.runningSeconds === 'number');
  const byCode = new Map(totals.map((t) => [str(t.taskCode), t]));
  return tasks.map((task) => {
    const t = byCode.get(task.code);
    const seconds = typeof t?.seconds === 'number' ? t.seconds : 0;
    const total = t && netOfRunning ? Math.max(0, seconds - (t.runningSeconds as number)) : seconds;
    return { ...task, totalTimeSpent: total, totalsAt: netOfRunning ? 0 : boardAt };
  });
}

const userIdNow = () => useAuthStore.getState().user?.id ?? null;

export function useWorkspaces() {
  return useQuery({ queryKey: cacheKeys.workspaces(), queryFn: loadWorkspaces });
}

export function useProjects(workspaceId: string | null | undefined) {
  return useQuery({
    queryKey: cacheKeys.projects(workspaceId),
    queryFn: () => loadProjects(workspaceId!, userIdNow()),
    enabled: !!workspaceId,
  });
}

export function useTasks(workspaceId: string | null | undefined, projectId: string | null | undefined) {
  return useQuery({
    queryKey: cacheKeys.tasks(workspaceId, projectId),
    queryFn: () => loadTasks(workspaceId!, projectId!, userIdNow()),
    enabled: !!workspaceId && !!projectId,
  });
}
