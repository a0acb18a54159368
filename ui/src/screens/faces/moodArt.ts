// The animated mood face: blinks, breathes and smiles wider the better the day.
import { approach, clamp, r2, svgEl, type Artboard } from '../../anim/runtime';
import { kBrows, kMouths, moodColour } from './moodShape';

export const kMoodArtboard: Artboard = {
  name: 'Moods',
  stateMachine: 'Mood',
  width: 64,
  height: 64,
  inputs: { mood: { kind: 'number', initial: 3 } },
  build(svg) {
    const g = svgEl(svg, 'g');
    const face = svgEl(g, 'circle', { cx: 32, cy: 32, r: 28 });
    const shine = svgEl(g, 'path', { d: 'M14 22 q4 -9 13 -12', fill: 'none', stroke: '#fff', 'stroke-opacity': 0.45, 'stroke-width': 3, 'stroke-linecap': 'round' });
    const eyes = [23, 41].map((cx) => svgEl(g, 'ellipse', { cx, cy: 28, rx: 3.2, ry: 4, fill: '#1a1208' }));
    const brows = svgEl(g, 'path', { fill: 'none', stroke: '#1a1208', 'stroke-width': 2.4, 'stroke-linecap': 'round' });
    const mouth = svgEl(g, 'path', { fill: 'none', stroke: '#1a1208', 'stroke-width': 3, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' });
    let t = 0;
    let shown = -1;
    let pop = 0;
    let nextBlink = 2.2;
    return {
      advance(dt, inputs) {
        t += dt;
        const index = clamp(Math.round(inputs.number('mood')), 0, 4);
        if (index !== shown) {
          shown = index;
          pop = 1;
          face.setAttribute('fill', moodColour(index));
          mouth.setAttribute('d', kMouths[index]!);
          mouth.setAttribute('fill', index === 4 ? '#1a1208' : 'none');
          brows.setAttribute('d', kBrows[index] ?? '');
        }
        pop = approach(pop, 0, dt, 0.18);
        const blinking = t > nextBlink && t < nextBlink + 0.14;
        if (t > nextBlink + 0.14) nextBlink = t + 2.5 + ((t * 7.3) % 2);
        const breathe = 1 + 0.025 * Math.sin(t * 2.2) + 0.12 * pop;
        g.setAttribute('transform', `translate(32 32) scale(${r2(breathe)}) translate(-32 -32)`);
        for (const e of eyes) e.setAttribute('ry', blinking ? '0.6' : '4');
        shine.setAttribute('stroke-opacity', String(r2(0.35 + 0.1 * Math.sin(t))));
      },
    };
  },
};
