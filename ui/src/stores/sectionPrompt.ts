// The section question of a task divided into sections. One answerer (the sections picker) registers
// while it is mounted; it shows `question` and answers with `answerSection`.
import { create } from 'zustand';
import type { Section, SectionRecord } from '../service/timer';
import { oneQuestion } from './oneQuestion';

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

const prompt = oneQuestion<Section | null>({
  declined: null,
  setRegistered: (hasAnswerer) => useSectionPromptStore.setState({ hasAnswerer }),
  clear: () => useSectionPromptStore.setState({ question: null }),
});

export function isSectionQuestionOpen(): boolean {
  return prompt.isOpen();
}

/** The picker's answer: the chosen section, or null for "Not now". */
export function answerSection(section: Section | null): void {
  prompt.answer(section ? { id: section.id, name: section.name } : null);
}

export function registerSectionAnswerer(): () => void {
  return prompt.register();
}

/** Where to answer a section question that cannot be answered where the user is. */
export const pickInTrellionText = (taskId: string) => `${taskId} is divided into sections. Open Trellion to pick one.`;

/** Asks which section to time; answers the chosen section or null ("Not now"). */
export function askForSection(question: SectionQuestion): Promise<Section | null> {
  if (!useSectionPromptStore.getState().hasAnswerer) {
    return Promise.reject(new Error(pickInTrellionText(question.taskId)));
  }
  return prompt.ask((seq) => useSectionPromptStore.setState({ question: { ...question, seq } }));
}

export const SectionPrompt = { askForSection, answerSection, registerSectionAnswerer, isSectionQuestionOpen };
