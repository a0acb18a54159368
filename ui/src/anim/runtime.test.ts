import { describe, expect, it } from 'vitest';
import { Player, type Artboard, type Ground, type Scheduler } from './runtime';

// Just enough of a document for the player to make its drawing surface.
function fakeHost() {
  const el = () => ({ setAttribute() {}, dataset: {} as Record<string, string>, remove() {}, appendChild() {} });
  const doc = { createElementNS: () => el() };
  return { ...el(), ownerDocument: doc } as unknown as Element;
}

/** An artboard whose picture is complete only after an advance following the last rebuild. */
function recordingArtboard() {
  const log: string[] = [];
  const artboard: Artboard = {
    name: 'Probe',
    stateMachine: 'Probe',
    width: 10,
    height: 10,
    inputs: { mood: { kind: 'number', initial: 0 } },
    build: (_svg, ground) => {
      log.push(`build ${ground}`);
      return {
        advance: () => void log.push('draw'),
        setGround: (g: Ground) => void log.push(`rebuild ${g}`),
      };
    },
  };
  return { artboard, log };
}

const frames: Array<(now: number) => void> = [];
const manual: Scheduler = { now: () => 0, frame: (cb) => frames.push(cb), cancel: () => {} };

describe('Player', () => {
  it('draws once after a rebuild while paused, so a theme change never leaves a half-built picture', () => {
    const { artboard, log } = recordingArtboard();
    const player = new Player(fakeHost(), artboard, 'light', manual);
    expect(player.playing).toBe(false);
    player.setGround('dark');
    expect(log).toEqual(['build light', 'draw', 'rebuild dark', 'draw']);
  });

  it('leaves drawing to the next frame while playing', () => {
    const { artboard, log } = recordingArtboard();
    const player = new Player(fakeHost(), artboard, 'light', manual);
    player.play();
    player.setGround('dark');
    expect(log).toEqual(['build light', 'draw', 'rebuild dark']);
    frames.shift()!(16);
    expect(log.at(-1)).toBe('draw');
  });
});
