// The chosen workspace, project and task. Later work adds the matching of id-only records.
import { create } from 'zustand';
import { K } from '../local/keys';
import { readJson, writeKey } from '../local/storage';
import { serviceCache } from '../service/cache';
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
