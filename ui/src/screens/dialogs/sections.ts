// Reading a task's sections for the section question.
import type { SectionRecord } from '../../service/timer';

export const sortSections = (list: SectionRecord[]) => [...list].sort((a, b) => a.position - b.position);

/** Numbers 1–9 of the open sections among the first nine (1-based). */
export const typeableNumbers = (list: SectionRecord[]) =>
  list.slice(0, 9).flatMap((s, i) => (s.done ? [] : [i + 1]));

/** "1–4 pick", or up to five numbers when they are not consecutive. */
export function keyHint(numbers: number[]): string | null {
  if (numbers.length < 2) return null;
  const consecutive = numbers.every((n, i) => i === 0 || n === numbers[i - 1]! + 1);
  const shown = consecutive ? `${numbers[0]}–${numbers[numbers.length - 1]}` : numbers.slice(0, 5).join(' ');
  return `${shown} pick`;
}

export const pointsText = (points: number | null | undefined) =>
  !points ? null : `${points} ${points === 1 ? 'pt' : 'pts'}`;
