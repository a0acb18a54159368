// Suggests a task from the window in front: its address and title may name a task of this workspace.
import { useEffect } from 'react';
import { invoke, invokeQuietly, listen } from '../../bridge/native';
import { cacheKeys, serviceCache } from '../../service/cache';
import { loadTasks, type Project, type Task } from '../../service/loaders';
import { useAuthStore } from '../../stores/auth';
import { useSelectionStore } from '../../stores/selection';
import { useTimerStore } from '../../stores/timer';
import { isNoticeAccepted } from '../../stores/recordingNotice';
import { useSuggestionStore, type Suggestion } from './store';
import { extractTaskCodes, projectOfCode } from './taskCodes';

export interface WindowSnapshot {
  app: string;
  title: string;
  url?: string | null;
}

const kTasksFreshMs = 60_000;
const kLookEveryMs = 300_000;

const isSnapshot = (v: unknown): v is WindowSnapshot =>
  typeof v === 'object' && v !== null && typeof (v as WindowSnapshot).app === 'string' && typeof (v as WindowSnapshot).title === 'string';

/** Codes of a window that name a project of the selected workspace (as cached), other than the selected task. */
export function candidatesOf(w: WindowSnapshot, projects: Project[], selectedTaskId: string | null): string[] {
  if (w.app.toLowerCase().startsWith('trellion')) return [];
  const known = new Set(projects.map((p) => p.id.toUpperCase()));
  const skip = selectedTaskId?.toUpperCase();
  const codes = [...extractTaskCodes(w.url ?? ''), ...extractTaskCodes(w.title)];
  return [...new Set(codes)].filter((c) => known.has(projectOfCode(c)) && c !== skip);
}

export async function suggestionFor(kind: Suggestion['kind'], w: WindowSnapshot): Promise<Suggestion | null> {
  const sel = useSelectionStore.getState();
  const workspaceId = sel.selectedWorkspace?.id;
  if (!workspaceId) return null;
  const projects = serviceCache.getQueryData<Project[]>(cacheKeys.projects(workspaceId)) ?? [];
  const candidates = candidatesOf(w, projects, sel.selectedTask?.id ?? null);
  const userId = useAuthStore.getState().user?.id ?? null;
  const tasksOf = new Map<string, Task[]>();
  for (const code of candidates) {
    const project = projects.find((p) => p.id.toUpperCase() === projectOfCode(code))!;
    if (!tasksOf.has(project.id)) {
      const tasks = await serviceCache
        .fetchQuery({
          queryKey: cacheKeys.tasks(workspaceId, project.id),
          queryFn: () => loadTasks(workspaceId, project.id, userId),
          staleTime: kTasksFreshMs,
        })
        .catch(() => [] as Task[]);
      tasksOf.set(project.id, tasks);
    }
    const task = tasksOf.get(project.id)!.find((t) => t.id.toUpperCase() === code);
    if (task) return { kind, project, task };
  }
  return null;
}

let lastLook = Number.NEGATIVE_INFINITY;
let looking = false;

/** Starts suggesting from `win`'s focus and the window events; answers the stop. */
export function startTaskSuggester(win: EventTarget = window): () => void {
  let latest = 0;
  const offLive = listen<unknown>('brannoval:window', (payload) => {
    if (!useTimerStore.getState().running || !isSnapshot(payload)) return;
    const n = ++latest;
    void suggestionFor('switch', payload)
      .then((s) => {
        if (s && n === latest && useTimerStore.getState().running) useSuggestionStore.getState().offer(s);
      })
      .catch(() => {});
  });

  const onBlur = () => invokeQuietly('window_blurred');
  const onFocus = async () => {
    if (looking || useTimerStore.getState().running || !isNoticeAccepted() || Date.now() - lastLook < kLookEveryMs) return;
    looking = true;
    try {
      const answer = await invoke<unknown>('peek_window_behind');
      lastLook = Date.now();
      if (!isSnapshot(answer)) return;
      const s = await suggestionFor('start', answer);
      if (s && !useTimerStore.getState().running) useSuggestionStore.getState().offer(s);
    } catch {
      // A failed look offers nothing.
    } finally {
      looking = false;
    }
  };
  const focus = () => void onFocus();
  win.addEventListener('blur', onBlur);
  win.addEventListener('focus', focus);

  // A start or a stop ends what was suggested and forgets what was waved away.
  const offTimer = useTimerStore.subscribe((s, prev) => {
    if (s.running !== prev.running) useSuggestionStore.getState().clear();
  });
  return () => {
    offLive();
    offTimer();
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('focus', focus);
  };
}

/** Runs while the signed-in shell is mounted. */
export function useTaskSuggester(): void {
  useEffect(() => startTaskSuggester(), []);
}
