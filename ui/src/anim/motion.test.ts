import { describe, expect, it } from 'vitest';
import { Player, type Artboard, type MotionGate, type Scheduler } from './runtime';

function fakeHost() {
  const el = () => ({ setAttribute() {}, dataset: {} as Record<string, string>, remove() {}, appendChild() {} });
  return { ...el(), ownerDocument: { createElementNS: () => el() } } as unknown as Element;
}

/** A clock that only moves when told: display frames every 16 ms, timers at their time. */
function fakeTime() {
  let now = 0;
  let seq = 0;
  const frames = new Map<number, (t: number) => void>();
  const timers = new Map<number, { at: number; cb: () => void }>();
  const scheduler: Scheduler = {
    now: () => now,
    frame: (cb) => (frames.set(++seq, cb), seq),
    cancel: (id) => void frames.delete(id),
    after: (ms, cb) => (timers.set(++seq, { at: now + ms, cb }), seq),
    clearAfter: (id) => void timers.delete(id),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    while (now < end) {
      now = Math.min(end, now + 16);
      for (const [id, t] of [...timers]) if (t.at <= now) {
          timers.delete(id);
          t.cb();
        }
      const due = [...frames];
      frames.clear();
      for (const [, cb] of due) cb(now);
    }
  };
  return { scheduler, advance, pending: () => frames.size + timers.size };
}

function countingArtboard() {
  const drawn = { count: 0 };
  const artboard: Artboard = {
    name: 'Probe',
    stateMachine: 'Probe',
    width: 10,
    height: 10,
    inputs: { second: { kind: 'number', initial: 0 }, poke: { kind: 'trigger' } },
    build: () => ({ advance: () => void drawn.count++ }),
  };
  return { artboard, drawn };
}

function manualGate(resting = false) {
  let wakers: Array<() => void> = [];
  const gate: MotionGate = {
    resting: () => resting,
    onWake: (wake) => (wakers.push(wake), () => (wakers = wakers.filter((w) => w !== wake))),
  };
  return {
    gate,
    rest: () => void (resting = true),
    wake: () => {
      resting = false;
      const now = wakers;
      wakers = [];
      now.forEach((w) => w());
    },
  };
}

describe('Player pacing', () => {
  it.each([
    { idleFps: 60, perSecond: [55, 63] },
    { idleFps: 15, perSecond: [12, 16] },
  ])('draws about $idleFps frames a second while nothing changes', ({ idleFps, perSecond }) => {
    const time = fakeTime();
    const { artboard, drawn } = countingArtboard();
    const player = new Player(fakeHost(), artboard, 'light', { scheduler: time.scheduler, gate: manualGate().gate, idleFps });
    player.play();
    time.advance(2000);
    const before = drawn.count;
    time.advance(1000);
    expect(drawn.count - before).toBeGreaterThanOrEqual(perSecond[0]);
    expect(drawn.count - before).toBeLessThanOrEqual(perSecond[1]);
  });

  it('draws a change at once, then runs at the active rate for a while', () => {
    const time = fakeTime();
    const { artboard, drawn } = countingArtboard();
    const player = new Player(fakeHost(), artboard, 'light', {
      scheduler: time.scheduler, gate: manualGate().gate, idleFps: 5, activeFps: 30,
    });
    player.play();
    time.advance(1000);
    const before = drawn.count;
    player.fire('poke');
    time.advance(16);
    expect(drawn.count).toBe(before + 1);
    time.advance(1000);
    expect(drawn.count - before).toBeGreaterThanOrEqual(20);
  });

  it('rests with the gate, still drawing each input change, and resumes on wake', () => {
    const time = fakeTime();
    const { artboard, drawn } = countingArtboard();
    const g = manualGate();
    const player = new Player(fakeHost(), artboard, 'light', { scheduler: time.scheduler, gate: g.gate });
    player.play();
    time.advance(100);
    g.rest();
    time.advance(100);
    const resting = drawn.count;
    time.advance(10_000);
    expect(drawn.count).toBe(resting);
    expect(time.pending()).toBe(0);
    expect(player.playing).toBe(true);

    player.setNumber('second', 1);
    time.advance(1000);
    expect(drawn.count).toBe(resting + 1);
    player.setNumber('second', 1);
    time.advance(1000);
    expect(drawn.count).toBe(resting + 1);

    g.wake();
    time.advance(1000);
    expect(drawn.count).toBeGreaterThan(resting + 50);
  });

  it('stays paused through input changes once paused', () => {
    const time = fakeTime();
    const { artboard, drawn } = countingArtboard();
    const player = new Player(fakeHost(), artboard, 'light', { scheduler: time.scheduler, gate: manualGate().gate });
    player.play();
    time.advance(100);
    player.pause();
    const paused = drawn.count;
    player.setNumber('second', 5);
    time.advance(1000);
    expect(drawn.count).toBe(paused);
    expect(player.playing).toBe(false);
  });
});
