// Loaded on first use, so the runtime and the art stay out of the first script.
import { Player, type Ground } from '../anim/runtime';
import { kMascotArtboard } from './artboard';

// Breathing and blinking read well at a low rate; reactions to the user get a smoother one for a moment.
const kIdleFps = 15;
const kActiveFps = 30;

export function createMascotPlayer(host: Element, ground: Ground): Player {
  return new Player(host, kMascotArtboard, ground, { idleFps: kIdleFps, activeFps: kActiveFps });
}
