import { describe, expect, it } from 'vitest';
import { oneQuestion } from './oneQuestion';

function setup() {
  const seen = { registered: false, shown: null as number | null };
  const q = oneQuestion<string>({
    declined: 'no',
    setRegistered: (r) => (seen.registered = r),
    clear: () => (seen.shown = null),
  });
  return { q, seen };
}

describe('oneQuestion', () => {
  it('declines the open question when a new one is asked, and numbers each question', async () => {
    const { q, seen } = setup();
    const first = q.ask((n) => (seen.shown = n));
    const second = q.ask((n) => (seen.shown = n));
    expect(await first).toBe('no');
    expect(seen.shown).toBe(2);
    q.answer('yes');
    expect(await second).toBe('yes');
    expect(seen.shown).toBeNull();
    expect(q.isOpen()).toBe(false);
  });

  it('declines the open question when the answerer leaves; a stale unregister changes nothing', async () => {
    const { q, seen } = setup();
    const stale = q.register();
    const current = q.register();
    const asked = q.ask((n) => (seen.shown = n));
    stale();
    expect(seen.registered).toBe(true);
    expect(q.isOpen()).toBe(true);
    current();
    expect(seen.registered).toBe(false);
    expect(await asked).toBe('no');
  });
});
