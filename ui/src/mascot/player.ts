// Loaded on first use, so the runtime and the art stay out of the first script.
import { Player, type Ground } from '../anim/runtime';
import { kMascotArtboard } from './artboard';

export function createMascotPlayer(host: Element, ground: Ground): Player {
  return new Player(host, kMascotArtboard, ground);
}
