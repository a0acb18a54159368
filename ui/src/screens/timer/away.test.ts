import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage, type MemoryStorage } from '../../testing/fakes';
import { K } from '../../local/keys';
import { askAwayQuestion, awayCheck, awayQuestionFor, registerAwayAsker, type Availability } from './away';

let storage: MemoryStorage;
beforeEach(() => {
  storage = installPage(fakeBridge().bridge).storage;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const avail = (over: Partial<Availability> = {}): Availability => ({ today: '2025-03-04', away: [], holiday: null, ...over });
const away = (kind: string, part?: string, endTime?: string, userId = 'u1', awayNow = true) => ({ userId, awayNow, kind, part, endTime });

describe('away question', () => {
  it.each([
    ['leave, afternoon', avail({ away: [away('leave', 'pm')] }), "You're marked on leave this afternoon. Working anyway?"],
    ['sick, morning', avail({ away: [away('sick', 'am')] }), "You're marked off sick this morning. Working anyway?"],
    ['focus until a time', avail({ away: [away('focus', 'hours', '15:30')] }), "You're marked in focus time until 15:30. Working anyway?"],
    ['holiday kind, whole day', avail({ away: [away('holiday', 'day')] }), "You're marked on holiday today. Working anyway?"],
    ['someone else away', avail({ away: [away('leave', 'pm', undefined, 'u2')] }), null],
    ['not away now', avail({ away: [away('leave', 'pm', undefined, 'u1', false)] }), null],
    ['unknown kind, then the holiday', avail({ away: [away('gym')], holiday: { name: 'Founders Day' } }), 'Today is Founders Day, a holiday. Working anyway?'],
    ['nothing', avail(), null],
  ])('%s', (_n, a, q) => expect(awayQuestionFor(a, 'u1')).toBe(q));
});

describe('away check', () => {
  const deps = (over = {}) => ({
    userId: 'u1',
    ask: vi.fn(async () => true),
    isRunning: () => false,
    load: vi.fn(async () => avail({ away: [away('leave', 'pm')] })),
    ...over,
  });

  it('asks, and after a yes not again that day in that workspace', async () => {
    storage.setItem(K.awayOk, JSON.stringify({ 'u1:w0': '2025-03-03', 'u1:w9': '2025-03-04' }));
    const d = deps();
    expect(await awayCheck('w1', d)).toBe(true);
    expect(await awayCheck('w1', d)).toBe(true);
    expect(d.ask).toHaveBeenCalledTimes(1);
    expect(JSON.parse(storage.getItem(K.awayOk)!)).toEqual({ 'u1:w1': '2025-03-04', 'u1:w9': '2025-03-04' });
    expect(await awayCheck('w2', d)).toBe(true);
    expect(d.ask).toHaveBeenCalledTimes(2);
  });

  it('no refuses; a yes while a timer started meanwhile refuses too', async () => {
    expect(await awayCheck('w1', deps({ ask: async () => false }))).toBe(false);
    expect(storage.getItem(K.awayOk)).toBeNull();
    expect(await awayCheck('w1', deps({ isRunning: () => true }))).toBe(false);
  });

  it('allows when the service fails or is slower than 3 s', async () => {
    expect(await awayCheck('w1', deps({ load: async () => Promise.reject(new Error('down')) }))).toBe(true);
    vi.useFakeTimers();
    const d = deps({ load: () => new Promise<Availability>(() => {}) });
    const check = awayCheck('w1', d);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await check).toBe(true);
    expect(d.ask).not.toHaveBeenCalled();
  });

  it('a second check while one runs refuses, so a double press starts once', async () => {
    let release!: (yes: boolean) => void;
    const d = deps({ ask: () => new Promise<boolean>((r) => (release = r)) });
    const first = awayCheck('w1', d);
    await vi.waitFor(() => expect(release).toBeDefined());
    expect(await awayCheck('w1', d)).toBe(false);
    release(true);
    expect(await first).toBe(true);
  });

  it('a screen that goes away answers its open question with no, and later checks ask again', async () => {
    const asked: Array<{ text: string; answer: (yes: boolean) => void }> = [];
    const d = deps({ ask: (q: string) => askAwayQuestion(q, (text, answer) => asked.push({ text, answer })) });
    const unregister = registerAwayAsker();
    const first = awayCheck('w1', d);
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    unregister();
    expect(await first).toBe(false);
    // Without a screen there is nobody to ask.
    expect(await awayCheck('w1', d)).toBe(false);
    expect(asked).toHaveLength(1);

    const again = registerAwayAsker();
    const second = awayCheck('w1', d);
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    asked[1]!.answer(true);
    expect(await second).toBe(true);
    again();
  });

  it('allows at once without a signed-in user', async () => {
    const d = deps({ userId: null });
    expect(await awayCheck('w1', d)).toBe(true);
    expect(d.load).not.toHaveBeenCalled();
  });
});
