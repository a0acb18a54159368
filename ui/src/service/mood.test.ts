import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fail, ok, testPage, type TestPage } from '../testing/page';
import { saveMoodWhenKnown, sendWaitingMood } from './mood';

let page: TestPage;
beforeAll(() => {
  page = testPage();
});
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page.reset();
});

describe('a mood chosen before a workspace is known', () => {
  it('is sent once, to the first workspace selected, and again after a failed try', async () => {
    expect(await saveMoodWhenKnown(null, 'low', 'Slow start')).toBe(true);
    expect(page.requests).toEqual([]);
    expect(await sendWaitingMood(null)).toBeNull();

    page.route('PUT', '/workspaces/w1/time/mood', fail(503));
    expect(await sendWaitingMood('w1')).toBe(false);
    page.route('PUT', '/workspaces/w2/time/mood', ok({}));
    expect(await sendWaitingMood('w2')).toBe(true);
    expect(await sendWaitingMood('w3')).toBeNull();

    expect(page.requests.map((r) => [r.path, r.body])).toEqual([
      ['/workspaces/w1/time/mood', expect.objectContaining({ mood: 'low', note: 'Slow start' })],
      ['/workspaces/w2/time/mood', expect.objectContaining({ mood: 'low', note: 'Slow start' })],
    ]);
  });

  it('a mood saved for a known workspace goes at once and replaces one waiting', async () => {
    await saveMoodWhenKnown(null, 'low', '');
    page.route('PUT', '/workspaces/w1/time/mood', ok({}));
    expect(await saveMoodWhenKnown('w1', 'great', '')).toBe(true);
    expect(await sendWaitingMood('w1')).toBeNull();
    expect(page.requests).toHaveLength(1);
    expect(page.requests[0]!.body).toEqual({ mood: 'great', date: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/) });
  });
});
