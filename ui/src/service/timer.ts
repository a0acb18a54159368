// Service calls of the timer: the current session, start, stop and a task's sections.
import { seg, serviceCall } from './api';

export interface Section {
  id: string;
  name: string;
}

export interface SectionRecord {
  id: string;
  name: string;
  position: number;
  done: boolean;
  running: boolean;
  points?: number | null;
  mySeconds?: number | null;
  checklist?: { done: number; total: number } | null;
}

export interface CurrentSession {
  id: string;
  taskId: string;
  taskTitle: string;
  startedAt: string;
  section: Section | null;
  elapsed: number;
}

export interface StartedSession {
  id: string;
  section: Section | null;
}

type Rec = Record<string, unknown>;
const asRec = (v: unknown): Rec | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Rec) : null);
const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const dataOf = (answer: unknown): unknown => asRec(answer)?.data;

/** The section a timer record names, or none; a section without a name is called "Section". */
export function sectionOf(sectionId: unknown, sectionName: unknown): Section | null {
  if (sectionId === undefined || sectionId === null || sectionId === '') return null;
  const name = typeof sectionName === 'string' && sectionName !== '' ? sectionName : 'Section';
  return { id: str(sectionId), name };
}

/** Whole seconds since a time text, never below 0 (0 when the text does not parse). */
export function secondsSince(startedAt: unknown, now = Date.now()): number {
  const at = typeof startedAt === 'string' ? Date.parse(startedAt) : NaN;
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.floor((now - at) / 1000));
}

export async function loadCurrentSession(workspaceId: string, projectCode: string): Promise<CurrentSession | null> {
  const data = asRec(dataOf(await serviceCall(`/workspaces/${seg(workspaceId)}/time/timer/current`)));
  if (!data || str(data.projectCode) !== projectCode) return null;
  return {
    id: str(data.id),
    taskId: str(data.taskCode),
    taskTitle: str(data.taskTitle),
    startedAt: str(data.startedAt),
    section: sectionOf(data.sectionId, data.sectionName),
    elapsed: secondsSince(data.startedAt),
  };
}

export async function startTimerOnService(
  workspaceId: string,
  projectCode: string,
  taskCode: string,
  sectionId: string | null,
): Promise<StartedSession & { answer: unknown }> {
  const body: Rec = { projectCode, taskCode };
  if (sectionId) body.sectionId = sectionId;
  body.source = 'desktop';
  const answer = await serviceCall(`/workspaces/${seg(workspaceId)}/time/timer/start`, { method: 'POST', body });
  const data = asRec(dataOf(answer)) ?? {};
  return { id: str(data.id), section: sectionOf(data.sectionId, data.sectionName), answer };
}

export const kNoteLimit = 2000;

/** The note as the service keeps it: trimmed and cut to 2,000 characters, never inside a character. */
export function noteForService(note: string | null | undefined): string {
  const trimmed = (note ?? '').trim();
  const points = Array.from(trimmed);
  return points.length > kNoteLimit ? points.slice(0, kNoteLimit).join('') : trimmed;
}

export async function stopTimerOnService(workspaceId: string, note?: string | null): Promise<unknown> {
  const notes = noteForService(note);
  return serviceCall(`/workspaces/${seg(workspaceId)}/time/timer/stop`, {
    method: 'POST',
    body: notes === '' ? {} : { notes },
  });
}

function sectionRecord(v: unknown): SectionRecord | null {
  const r = asRec(v);
  if (!r || r.id === undefined || r.id === null) return null;
  const checklist = asRec(r.checklist);
  return {
    id: str(r.id),
    name: str(r.name),
    position: typeof r.position === 'number' ? r.position : 0,
    done: r.done === true,
    running: r.running === true,
    points: typeof r.points === 'number' ? r.points : null,
    mySeconds: typeof r.mySeconds === 'number' ? r.mySeconds : null,
    checklist:
      checklist && typeof checklist.done === 'number' && typeof checklist.total === 'number'
        ? { done: checklist.done, total: checklist.total }
        : null,
  };
}

export async function loadSections(
  workspaceId: string,
  projectCode: string,
  taskCode: string,
): Promise<{ sections: SectionRecord[] }> {
  const answer = await serviceCall(
    `/workspaces/${seg(workspaceId)}/projects/${seg(projectCode)}/tasks/${seg(taskCode)}/sections`,
  );
  const data = asRec(dataOf(answer)) ?? {};
  const list = Array.isArray(data.sections) ? data.sections : [];
  return { ...data, sections: list.map(sectionRecord).filter((s): s is SectionRecord => s !== null) };
}
