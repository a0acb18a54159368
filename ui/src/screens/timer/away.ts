// Whether to work although the availability service marks the user away, or today a holiday.
import { K } from '../../local/keys';
import { readJson, writeKey } from '../../local/storage';
import { seg, serviceCall } from '../../service/api';
import { oneQuestion } from '../../stores/oneQuestion';

export interface Availability {
  today: string;
  away: Array<{ userId: string; awayNow: boolean; kind: string; part?: string | null; endTime?: string | null }>;
  holiday: { name: string } | null;
}

const kKinds: Record<string, string> = { leave: 'on leave', sick: 'off sick', holiday: 'on holiday', focus: 'in focus time' };
const kAnswerWithinMs = 3000;

function partText(part: string | null | undefined, endTime: string | null | undefined): string {
  if (part === 'am') return 'this morning';
  if (part === 'pm') return 'this afternoon';
  if (part === 'hours' && endTime) return `until ${endTime}`;
  return 'today';
}

export function awayQuestionFor(a: Availability, userId: string): string | null {
  const me = a.away.find((e) => e.userId === userId && e.awayNow === true && Object.hasOwn(kKinds, e.kind));
  if (me) return `You're marked ${kKinds[me.kind]} ${partText(me.part, me.endTime)}. Working anyway?`;
  if (a.holiday) return `Today is ${a.holiday.name}, a holiday. Working anyway?`;
  return null;
}

export async function loadAvailability(workspaceId: string): Promise<Availability> {
  const answer = await serviceCall<{ data?: Partial<Availability> }>(`/workspaces/${seg(workspaceId)}/availability/now`);
  const d = answer?.data ?? {};
  return {
    today: typeof d.today === 'string' ? d.today : '',
    away: Array.isArray(d.away) ? d.away : [],
    holiday: d.holiday && typeof d.holiday.name === 'string' ? d.holiday : null,
  };
}

const okKey = (userId: string, workspaceId: string) => `${userId}:${workspaceId}`;

function readAwayOk(): Record<string, string> {
  const v = readJson(K.awayOk);
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, string>) : {};
}

/** After a yes: keep only today's answers and add this one. */
export function rememberAwayOk(userId: string, workspaceId: string, today: string): void {
  const kept = Object.fromEntries(Object.entries(readAwayOk()).filter(([, v]) => v === today));
  kept[okKey(userId, workspaceId)] = today;
  writeKey(K.awayOk, JSON.stringify(kept));
}

export interface AwayCheckDeps {
  userId: string | null;
  ask: (question: string) => Promise<boolean>;
  isRunning: () => boolean;
  load?: (workspaceId: string) => Promise<Availability>;
  withinMs?: number;
}

let checking = false;

// The timer screen answers the away question while it is mounted; a screen that goes away (a 401 signs
// the user out) answers its open question with no, so the check that asked ends.
let hasAsker = false;
const question = oneQuestion<boolean>({
  declined: false,
  setRegistered: (registered) => (hasAsker = registered),
  clear: () => {},
});

/** Registers the screen that shows the away question; the returned function unregisters it. */
export function registerAwayAsker(): () => void {
  return question.register();
}

/** Asks through the registered screen: `show` puts the question up with the function that answers it. */
export function askAwayQuestion(text: string, show: (text: string, answer: (yes: boolean) => void) => void): Promise<boolean> {
  if (!hasAsker) return Promise.resolve(false);
  return question.ask(() => show(text, question.answer));
}

/** Answers whether a start may go on. One check at a time: a second one while the first runs refuses. */
export async function awayCheck(workspaceId: string, deps: AwayCheckDeps): Promise<boolean> {
  if (!deps.userId) return true;
  if (checking) return false;
  checking = true;
  try {
    const load = deps.load ?? loadAvailability;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const answer = await Promise.race([
      load(workspaceId).catch(() => null),
      new Promise<null>((r) => (timer = setTimeout(() => r(null), deps.withinMs ?? kAnswerWithinMs))),
    ]);
    clearTimeout(timer);
    if (!answer) return true;
    if (answer.today !== '' && readAwayOk()[okKey(deps.userId, workspaceId)] === answer.today) return true;
    const question = awayQuestionFor(answer, deps.userId);
    if (!question) return true;
    const yes = await deps.ask(question);
    if (yes) rememberAwayOk(deps.userId, workspaceId, answer.today);
    return yes && !deps.isRunning();
  } finally {
    checking = false;
  }
}
