// Draws every mood on both grounds with the real runtime, for people to look at.
import { Player, type Scheduler } from '../../../src/anim/runtime';
import { kMascotArtboard } from '../../../src/mascot/artboard';
import { kMascotMoods } from '../../../src/mascot/moods';

// A frozen clock: each picture is drawn at the same moment of its mood.
const still: Scheduler = { now: () => 0, frame: () => 0, cancel: () => {} };

const at = Number(new URLSearchParams(location.search).get('t') ?? '0.6');
for (const ground of ['light', 'dark'] as const) {
  const row = document.createElement('section');
  row.className = `ground ${ground}`;
  document.body.appendChild(row);
  kMascotMoods.forEach((mood, i) => {
    const cell = document.createElement('figure');
    const cap = document.createElement('figcaption');
    cap.textContent = mood;
    row.appendChild(cell);
    const player = new Player(cell, kMascotArtboard, ground, still);
    player.setNumber('mood', i);
    // Step the artboard by hand to a fixed time so the picture is repeatable.
    for (let s = 0; s < Math.round(at * 30); s++) (player as unknown as { tick(n: number): void }).tick(s * (1000 / 30));
    cell.appendChild(cap);
  });
}
document.body.dataset.ready = 'yes';
