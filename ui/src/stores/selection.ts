// The chosen workspace, project and task, kept in local storage; id-only records restored from storage
// are replaced by the cached records once those arrive.
import { create } from 'zustand';
import { K } from '../local/keys';
import { readJson, writeKey } from '../local/storage';
import { cacheKeys, serviceCache } from '../service/cache';
import type { Project, Task, Workspace } from '../service/loaders';

/** A record restored from storage that has not been matched against the cache yet. */
export interface IdOnly {
  id: string;
}

export interface SelectionState {
  selectedWorkspace: Workspace | IdOnly | null;
  selectedProject: Project | IdOnly | null;
  selectedTask: Task | IdOnly | null;
  selectWorkspace(workspace: Workspace | IdOnly): void;
  selectProject(project: Project | IdOnly): void;
  selectTask(task: Task | IdOnly): void;
}

function storedIds(): { workspaceId?: string; projectId?: string; taskId?: string } {
  const v = readJson(K.selection);
  if (typeof v !== 'object' || v === null) return {};
  const r = v as Record<string, unknown>;
  const id = (x: unknown) => (typeof x === 'string' && x !== '' ? x : undefined);
  return { workspaceId: id(r.workspaceId), projectId: id(r.projectId), taskId: id(r.taskId) };
}

const idOnly = (id: string | undefined): IdOnly | null => (id ? { id } : null);

function store(ids: { workspaceId?: string; projectId?: string; taskId?: string }) {
  writeKey(K.selection, JSON.stringify(ids));
}

export const useSelectionStore = create<SelectionState>()((set, get) => {
  const ids = storedIds();
  return {
    selectedWorkspace: idOnly(ids.workspaceId),
    selectedProject: idOnly(ids.projectId),
    selectedTask: idOnly(ids.taskId),
    selectWorkspace(workspace) {
      set({ selectedWorkspace: workspace, selectedProject: null, selectedTask: null });
      store({ workspaceId: workspace.id });
    },
    selectProject(project) {
      set({ selectedProject: project, selectedTask: null });
      store({ workspaceId: get().selectedWorkspace?.id, projectId: project.id });
    },
    selectTask(task) {
      set({ selectedTask: task });
      const s = get();
      store({ workspaceId: s.selectedWorkspace?.id, projectId: s.selectedProject?.id, taskId: task.id });
    },
  };
});

/** Forgets the selection and every cached service answer (another user, or nobody, is signed in). */
export function resetSelection(): void {
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  serviceCache.clear();
}

/** The store by the name the rest of the interface uses. */
export const SelectionStore = useSelectionStore;

// Restored from storage ({id}) or adopted ({id, title}): not yet a record from the service.
const isIdOnly = (v: { id: string } | null): v is IdOnly => v !== null && !('name' in v) && !('code' in v);

/** Replaces id-only selections by the cached records with the same id, where the cache has them. */
export function matchSelectionFromCache(): void {
  const s = useSelectionStore.getState();
  const patch: Partial<SelectionState> = {};
  const find = <T extends { id: string }>(key: readonly unknown[], id: string): T | undefined => {
    const list = serviceCache.getQueryData<T[]>(key);
    return Array.isArray(list) ? list.find((x) => x.id === id) : undefined;
  };
  const ws = s.selectedWorkspace;
  if (isIdOnly(ws)) {
    const found = find<Workspace>(cacheKeys.workspaces(), ws.id);
    if (found) patch.selectedWorkspace = found;
  }
  const pr = s.selectedProject;
  if (isIdOnly(pr) && ws) {
    const found = find<Project>(cacheKeys.projects(ws.id), pr.id);
    if (found) patch.selectedProject = found;
  }
  const tk = s.selectedTask;
  if (isIdOnly(tk) && ws && pr) {
    const found = find<Task>(cacheKeys.tasks(ws.id, pr.id), tk.id);
    if (found) patch.selectedTask = found;
  }
  if (Object.keys(patch).length > 0) useSelectionStore.setState(patch);
}

let matching: (() => void) | null = null;

/** Matches the selection whenever cached workspaces, projects or tasks arrive (once per page). */
export function startSelectionMatching(): void {
  if (matching) return;
  matching = serviceCache.getQueryCache().subscribe((event) => {
    if (event.type === 'updated' && event.action.type === 'success') matchSelectionFromCache();
  });
  useSelectionStore.subscribe(() => matchSelectionFromCache());
}

/** Makes the selection follow a timer adopted from the service. */
export function followRunningTimer(workspaceId: string, projectId: string, task: { id: string; title: string }): void {
  const s = useSelectionStore.getState();
  const patch: Partial<SelectionState> = {};
  if (s.selectedWorkspace?.id !== workspaceId) {
    patch.selectedWorkspace = { id: workspaceId };
    patch.selectedProject = null;
    patch.selectedTask = null;
  }
  if ((patch.selectedProject === null ? null : s.selectedProject)?.id !== projectId) {
    patch.selectedProject = { id: projectId };
    patch.selectedTask = null;
  }
  const currentTask = patch.selectedTask === null ? null : s.selectedTask;
  if (currentTask?.id !== task.id) patch.selectedTask = task as Task | IdOnly;
  if (Object.keys(patch).length === 0) return;
  useSelectionStore.setState(patch);
  const n = useSelectionStore.getState();
  store({ workspaceId: n.selectedWorkspace?.id, projectId: n.selectedProject?.id, taskId: n.selectedTask?.id });
  matchSelectionFromCache();
}
