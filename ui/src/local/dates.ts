/** Two digits of a whole part: 7 → "07". */
export const pad2 = (n: number) => String(Math.floor(n)).padStart(2, '0');

/** yyyy-mm-dd from the local calendar. */
export function localDate(at: Date | number = Date.now()): string {
  const d = typeof at === 'number' ? new Date(at) : at;
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Local midnight of the day of `at`, in Unix milliseconds. */
export function startOfLocalDay(at: number = Date.now()): number {
  const d = new Date(at);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}
