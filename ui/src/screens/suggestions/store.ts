// The task suggested from what is on screen, and the tasks the user waved away.
import { create } from 'zustand';
import type { Project, Task } from '../../service/loaders';

export interface Suggestion {
  kind: 'switch' | 'start';
  project: Project;
  task: Task;
}

interface SuggestionState {
  suggestion: Suggestion | null;
  waved: string[];
  offer(s: Suggestion): void;
  dismiss(): void;
  clear(): void;
}

export const useSuggestionStore = create<SuggestionState>()((set, get) => ({
  suggestion: null,
  waved: [],
  offer(s) {
    if (get().waved.includes(s.task.id)) return;
    set({ suggestion: s });
  },
  dismiss() {
    const s = get().suggestion;
    set({ suggestion: null, waved: s ? [...get().waved, s.task.id] : get().waved });
  },
  clear() {
    set({ suggestion: null, waved: [] });
  },
}));
