// Loaded on first use: the animated clock and mood faces stay out of the first script.
import { Player, type Ground } from '../../anim/runtime';
import { kClockArtboards } from './clockArt';
import { kMoodArtboard } from './moodArt';

export function createClockPlayer(host: Element, artboard: string, ground: Ground): Player {
  return new Player(host, kClockArtboards[artboard] ?? kClockArtboards.Digital!, ground);
}

export function createMoodPlayer(host: Element, ground: Ground): Player {
  return new Player(host, kMoodArtboard, ground);
}
