// The section question of a task divided into sections. One answerer (the sections picker) registers
// while it is mounted; it shows `question` and answers with `answerSection`.
import { create } from 'zustand';
import type { Section, SectionRecord } from '../service/timer';

export interface SectionQuestion {
  workspaceId: string;
  projectId: string;
  taskId: string;
  sections?: SectionRecord[];
}

export interface SectionPromptState {
  question: (SectionQuestion & { seq: number }) | null;
  hasAnswerer: boolean;
}

export const useSectionPromptStore = create<SectionPromptState>()(() => ({ question: null, hasAnswerer: false }));

let seq = 0;
let pending: { seq: number; resolve: (s: Section | null) => void } | null = null;
let answererToken = 0;

function settle(section: Section | null): void {
  const open = pending;
  if (!open) return;
  pending = null;
  useSectionPromptStore.setState({ question: null });
  open.resolve(section);
}

export function isSectionQuestionOpen(): boolean {
  return pending !== null;
}

/** The picker's answer: the chosen section, or null for "Not now". */
export function answerSection(section: Section | null): void {
  settle(section ? { id: section.id, name: section.name } : null);
}

export function registerSectionAnswerer(): () => void {
  const token = ++answererToken;
  useSectionPromptStore.setState({ hasAnswerer: true });
  return () => {
    if (token !== answererToken) return;
    useSectionPromptStore.setState({ hasAnswerer: false });
    settle(null);
  };
}

/** Where to answer a section question that cannot be answered where the user is. */
export const pickInTrellionText = (taskId: string) => `${taskId} is divided into sections. Open Trellion to pick one.`;

/** Asks which section to time; answers the chosen section or null ("Not now"). */
export function askForSection(question: SectionQuestion): Promise<Section | null> {
  if (!useSectionPromptStore.getState().hasAnswerer) {
    return Promise.reject(new Error(pickInTrellionText(question.taskId)));
  }
  settle(null);
  const mine = ++seq;
  return new Promise<Section | null>((resolve) => {
    pending = { seq: mine, resolve };
    useSectionPromptStore.setState({ question: { ...question, seq: mine } });
  });
}

export const SectionPrompt = { askForSection, answerSection, registerSectionAnswerer, isSectionQuestionOpen };
