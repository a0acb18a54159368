// The release history as the changelog window shows it.

export interface ReleaseNote {
  version: string;
  date: string;
  notes: string;
}

/** The elements that are release notes; a malformed element is skipped rather than failing the list. */
export function parseChangelog(text: string): ReleaseNote[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((e): ReleaseNote[] => {
    if (typeof e !== 'object' || e === null) return [];
    const { version, date, notes } = e as Record<string, unknown>;
    if (typeof version !== 'string' || version.trim() === '') return [];
    if (date !== undefined && date !== null && typeof date !== 'string') return [];
    if (notes !== undefined && notes !== null && typeof notes !== 'string') return [];
    return [{ version, date: date ?? '', notes: notes ?? '' }];
  });
}

const kCalendarDate = /^(\d{4})-(\d{2})-(\d{2})$/;
const kShown = { year: 'numeric', month: 'short', day: 'numeric' } as const;

/**
 * A release date as a local date ("Mar 5, 2026"), or null. A bare calendar date names a day, not an
 * instant: it shows as that day in every time zone.
 */
export function releaseDate(text: string): string | null {
  const m = kCalendarDate.exec(text.trim());
  if (m) {
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const at = new Date(Date.UTC(y, mo - 1, d));
    if (at.getUTCFullYear() !== y || at.getUTCMonth() !== mo - 1 || at.getUTCDate() !== d) return null;
    return at.toLocaleDateString('en-US', { ...kShown, timeZone: 'UTC' });
  }
  const at = new Date(text);
  return Number.isNaN(at.getTime()) || text.trim() === '' ? null : at.toLocaleDateString('en-US', kShown);
}

/** One bullet a line: a leading "-" or "•" and its blanks go, empty lines are dropped. */
export const noteLines = (notes: string) =>
  notes
    .split(/\r?\n/)
    .map((l) => l.replace(/^\s*[-•]\s*/, '').trim())
    .filter(Boolean);
