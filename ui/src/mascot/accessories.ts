// The props that tell the moods apart. Each draws at the origin of its own group; `animate` gets the time
// in seconds since the prop appeared.
import { svgEl } from '../anim/runtime';
import type { Accessory } from './pose';
import type { MascotPalette } from './palette';

type G = SVGGElement;
export interface Prop {
  group: G;
  animate?(t: number): void;
}

const kCloud = 'M-8,4 a4.5,4.5 0 0 1 0.5,-9 a6,6 0 0 1 11,-1.5 a4.6,4.6 0 0 1 4.5,10.5 Z';
const kHeart = 'M0,4 C-7,-1 -6,-7 -2.8,-7 C-1.2,-7 0,-5.6 0,-4.6 C0,-5.6 1.2,-7 2.8,-7 C6,-7 7,-1 0,4 Z';
const kDrop = 'M0,-5 Q3.8,0.5 2.7,2.8 A3,3 0 0 1 -2.7,2.8 Q-3.8,0.5 0,-5 Z';
const kSparkle = 'M0,-4 Q0.6,-0.6 4,0 Q0.6,0.6 0,4 Q-0.6,0.6 -4,0 Q-0.6,-0.6 0,-4 Z';

function star(r: number, inner: number): string {
  const pts: string[] = [];
  for (let i = 0; i < 10; i++) {
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    const rad = i % 2 === 0 ? r : inner;
    pts.push(`${(Math.cos(a) * rad).toFixed(2)},${(Math.sin(a) * rad).toFixed(2)}`);
  }
  return `M${pts.join(' L')} Z`;
}

const at = (g: Element, x: number, y: number, extra = '') => g.setAttribute('transform', `translate(${x} ${y}) ${extra}`);
const stroke = (color: string, width: number) => ({
  fill: 'none', stroke: color, 'stroke-width': width, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
});
const loop = (t: number, period: number) => (t % period) / period;

function waves(g: G, p: MascotPalette, x: number, mirror: boolean): Prop['animate'] {
  const inner = svgEl(g, 'g');
  svgEl(inner, 'path', { d: 'M0,-5 Q4.5,0 0,5', ...stroke(p.line, 2) });
  svgEl(inner, 'path', { d: 'M4.5,-8.5 Q11,0 4.5,8.5', ...stroke(p.line, 2) });
  at(g, x, 38, mirror ? 'scale(-1 1)' : '');
  return (t) => {
    inner.setAttribute('opacity', (0.55 + 0.45 * Math.sin(t * 9)).toFixed(2));
    at(inner, Math.sin(t * 9) * 1.2, 0);
  };
}

const builders: Record<Exclude<Accessory, 'none'>, (g: G, p: MascotPalette) => Prop['animate'] | void> = {
  'waves-r': (g, p) => waves(g, p, 100, false),
  'waves-l': (g, p) => waves(g, p, 20, true),
  confetti(g, p) {
    const colors = [p.hot, p.cool, p.good, p.gold];
    const xs = [12, 26, 40, 80, 94, 108, 18, 102, 60];
    const bits = xs.map((_x, i) =>
      svgEl(g, i % 3 === 0 ? 'circle' : 'rect', i % 3 === 0
        ? { r: 1.5, fill: colors[i % 4]! }
        : { x: -2, y: -0.9, width: 4, height: 1.8, rx: 0.5, fill: colors[i % 4]! }),
    );
    return (t) =>
      bits.forEach((b, i) => {
        const f = loop(t + i * 0.37, 1.8 + (i % 3) * 0.3);
        const y = -4 + f * 44;
        const x = xs[i]! + Math.sin((t + i) * 3) * 3;
        b.setAttribute('transform', `translate(${x.toFixed(2)} ${y.toFixed(2)}) rotate(${((t * 240 + i * 40) % 360).toFixed(0)})`);
        b.setAttribute('opacity', (f < 0.85 ? 1 : (1 - f) / 0.15).toFixed(2));
      });
  },
  thought(g, p) {
    svgEl(g, 'circle', { cx: 90, cy: 31, r: 1.6, fill: p.paper, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(g, 'circle', { cx: 95, cy: 24, r: 2.5, fill: p.paper, stroke: p.line, 'stroke-width': 1.2 });
    const cloud = svgEl(g, 'path', { d: kCloud, fill: p.paper, stroke: p.line, 'stroke-width': 1.4 });
    at(cloud, 106, 14, 'scale(1.15)');
    const dots = [101.5, 106, 110.5].map((x) => svgEl(g, 'circle', { cx: x, cy: 12.5, r: 1.1, fill: p.ink }));
    return (t) => dots.forEach((d, i) => d.setAttribute('opacity', loop(t * 1.6 - i * 0.25, 1) < 0.5 ? '1' : '0.25'));
  },
  brackets(g, p) {
    const marks = [
      [22, 14, 1, 1], [98, 14, -1, 1], [22, 94, 1, -1], [98, 94, -1, -1],
    ].map(([x, y, sx, sy]) => {
      const m = svgEl(g, 'path', { d: `M0,${6 * sy!} V0 H${6 * sx!}`, ...stroke(p.hot, 2.2) });
      return { m, x: x!, y: y!, sx: sx!, sy: sy! };
    });
    return (t) => {
      const k = (1 - Math.cos(t * 3)) * 1.2;
      marks.forEach(({ m, x, y, sx, sy }) => at(m, x + sx * k, y + sy * k));
    };
  },
  speed(g, p) {
    const lines = [[8, 42, 14], [2, 52, 20], [10, 62, 12]].map(([x, y, w]) =>
      svgEl(g, 'path', { d: `M${x},${y} h${w}`, ...stroke(p.muted, 2.2) }),
    );
    const puffs = [0, 1].map(() => svgEl(g, 'circle', { r: 2.2, fill: p.muted }));
    return (t) => {
      lines.forEach((l, i) => at(l, -loop(t * 3 + i * 0.3, 1) * 6, 0));
      puffs.forEach((c, i) => {
        const f = loop(t * 2 + i * 0.5, 1);
        c.setAttribute('cx', (34 - f * 14).toFixed(2));
        c.setAttribute('cy', (88 - f * 4).toFixed(2));
        c.setAttribute('opacity', (0.7 * (1 - f)).toFixed(2));
      });
    };
  },
  lifebuoy(g, p) {
    const ring = svgEl(g, 'g');
    svgEl(ring, 'circle', { r: 8, fill: 'none', stroke: p.hot, 'stroke-width': 4.2 });
    svgEl(ring, 'circle', { r: 8, fill: 'none', stroke: p.paper, 'stroke-width': 4.2, 'stroke-dasharray': '6.28 6.28' });
    svgEl(ring, 'circle', { r: 10.1, fill: 'none', stroke: p.line, 'stroke-width': 1 });
    svgEl(ring, 'circle', { r: 5.9, fill: 'none', stroke: p.line, 'stroke-width': 1 });
    at(g, 101, 24);
    return (t) => ring.setAttribute('transform', `rotate(${(Math.sin(t * 2) * 25).toFixed(1)})`);
  },
  battery(g, p) {
    const b = svgEl(g, 'g');
    at(b, 100, 20);
    svgEl(b, 'rect', { x: -9, y: -5, width: 16, height: 10, rx: 2, fill: p.paper, stroke: p.line, 'stroke-width': 1.6 });
    svgEl(b, 'rect', { x: 7.4, y: -2, width: 2.2, height: 4, rx: 0.8, fill: p.line });
    const level = svgEl(b, 'rect', { x: -7.4, y: -3.4, height: 6.8, rx: 1, fill: p.good });
    svgEl(b, 'path', { d: 'M1,-4.2 L-2.4,0.8 H0.2 L-1,4.2 L2.6,-0.8 H0 Z', fill: p.gold, stroke: p.ink, 'stroke-width': 0.6 });
    const zs = [0, 1].map(() => svgEl(g, 'path', { d: 'M0,0 h3.6 l-3.6,3.6 h3.6', ...stroke(p.muted, 1.3) }));
    return (t) => {
      level.setAttribute('width', (2 + loop(t, 2.4) * 10.8).toFixed(2));
      zs.forEach((z, i) => {
        const f = loop(t * 0.5 + i * 0.5, 1);
        at(z, 84 - f * 4 - i * 2, 34 - f * 14, `scale(${(0.8 + f * 0.6).toFixed(2)})`);
        z.setAttribute('opacity', (Math.sin(f * Math.PI)).toFixed(2));
      });
    };
  },
  pencil(g, p) {
    const card = svgEl(g, 'g');
    at(card, 99, 80, 'rotate(-6)');
    svgEl(card, 'rect', { x: -10, y: -9, width: 20, height: 17, rx: 1.5, fill: p.paper, stroke: p.line, 'stroke-width': 1.2 });
    const written = [-4.5, -0.5, 3.5].map((y, i) =>
      svgEl(card, 'path', { d: `M-6.5,${y} h${i === 2 ? 8 : 13}`, ...stroke(p.muted, 1.2), 'stroke-dasharray': '13', 'stroke-dashoffset': '13' }),
    );
    const pencil = svgEl(g, 'g');
    svgEl(pencil, 'rect', { x: -1.8, y: -15, width: 3.6, height: 12, fill: p.gold, stroke: p.ink, 'stroke-width': 0.8 });
    svgEl(pencil, 'rect', { x: -1.8, y: -17.6, width: 3.6, height: 2.8, rx: 0.8, fill: p.hot, stroke: p.ink, 'stroke-width': 0.8 });
    svgEl(pencil, 'path', { d: 'M-1.8,-3 L0,2.4 L1.8,-3 Z', fill: p.plate, stroke: p.ink, 'stroke-width': 0.8 });
    return (t) => {
      const f = loop(t, 2.4);
      written.forEach((w, i) => w.setAttribute('stroke-dashoffset', (13 - Math.max(0, Math.min(1, f * 3 - i)) * 13).toFixed(2)));
      at(pencil, 95 + Math.sin(t * 10) * 1.2, 78 + (f * 3 % 1) * 0.5, `rotate(${(28 + Math.sin(t * 10) * 6).toFixed(1)})`);
    };
  },
  'shrug-ticks'(g, p) {
    for (const [x, flip] of [[22, -1], [98, 1]] as const) {
      const t = svgEl(g, 'g');
      at(t, x, 50, `scale(${flip} 1)`);
      svgEl(t, 'path', { d: 'M0,-2 l2,-4 M4,0 l4,-2.5 M-3,-3 l-0.5,-4', ...stroke(p.muted, 1.4) });
    }
  },
  sweat(g, p) {
    const d = svgEl(g, 'path', { d: kDrop, fill: p.cool, stroke: p.line, 'stroke-width': 0.8 });
    return (t) => {
      const f = loop(t, 1.6);
      at(d, 86, 30 + f * 8, `scale(${(0.9 + f * 0.2).toFixed(2)})`);
      d.setAttribute('opacity', (1 - f * f).toFixed(2));
    };
  },
  tear(g, p) {
    const d = svgEl(g, 'path', { d: kDrop, fill: p.cool, stroke: p.line, 'stroke-width': 0.6 });
    return (t) => {
      const f = loop(t, 1.8);
      at(d, 48 - f * 2, 61 + f * 20, 'scale(0.8)');
      d.setAttribute('opacity', (f < 0.8 ? 1 : (1 - f) / 0.2).toFixed(2));
    };
  },
  magnifier(g, p) {
    const m = svgEl(g, 'g');
    svgEl(m, 'path', { d: 'M-6,10 L-2.5,5', ...stroke(p.ink, 3.2) });
    svgEl(m, 'circle', { r: 7, fill: p.paper, 'fill-opacity': 0.55, stroke: p.line, 'stroke-width': 2.2 });
    svgEl(m, 'path', { d: 'M-3.5,-2.5 A4.5,4.5 0 0 1 1,-4.8', ...stroke(p.paper, 1.4) });
    return (t) => at(m, 103 + Math.sin(t * 2.8) * 2, 54 + Math.cos(t * 2.8) * 1.2);
  },
  notes(g, p) {
    const note = (x: number, y: number) => {
      const n = svgEl(g, 'g');
      svgEl(n, 'ellipse', { cx: 0, cy: 6, rx: 2.6, ry: 2, transform: 'rotate(-20 0 6)', fill: p.line });
      svgEl(n, 'path', { d: 'M2.3,5.5 V-5 q4,1.5 3.5,5', ...stroke(p.line, 1.4) });
      return { n, x, y };
    };
    const ns = [note(16, 30), note(102, 22), note(108, 50)];
    return (t) =>
      ns.forEach(({ n, x, y }, i) => {
        const f = loop(t * 0.7 + i * 0.33, 1);
        at(n, x + Math.sin((t + i) * 4) * 2, y - f * 10);
        n.setAttribute('opacity', Math.sin(f * Math.PI).toFixed(2));
      });
  },
  star(g, p) {
    const s = svgEl(g, 'path', { d: star(9, 4), fill: p.gold, stroke: p.line, 'stroke-width': 1.3, 'stroke-linejoin': 'round' });
    const sparks = [[86, 10], [114, 36], [112, 8]].map(([x, y]) => {
      const e = svgEl(g, 'path', { d: kSparkle, fill: p.gold });
      return { e, x: x!, y: y! };
    });
    return (t) => {
      at(s, 100, 22, `rotate(${(Math.sin(t * 2) * 12).toFixed(1)}) scale(${(1 + Math.sin(t * 4) * 0.06).toFixed(3)})`);
      sparks.forEach(({ e, x, y }, i) => at(e, x, y, `scale(${Math.abs(Math.sin(t * 3 + i * 1.3)).toFixed(2)})`));
    };
  },
  bang(g, p) {
    const b = svgEl(g, 'g');
    svgEl(b, 'circle', { r: 8.5, fill: p.hot, stroke: p.line, 'stroke-width': 1 });
    svgEl(b, 'rect', { x: -1.3, y: -5.4, width: 2.6, height: 6.6, rx: 1.3, fill: p.paper });
    svgEl(b, 'circle', { cx: 0, cy: 4, r: 1.4, fill: p.paper });
    return (t) => at(b, 101, 22, `scale(${(1 + Math.max(0, Math.sin(t * 12)) * 0.1).toFixed(3)})`);
  },
  hearts(g, p) {
    const big = svgEl(g, 'path', { d: kHeart, fill: p.hot, stroke: p.line, 'stroke-width': 0.8 });
    const small = svgEl(g, 'path', { d: kHeart, fill: p.cheek });
    return (t) => {
      const beat = 1 + Math.max(0, Math.sin(t * 7)) ** 4 * 0.18;
      at(big, 101, 26, `scale(${(1.4 * beat).toFixed(3)})`);
      const f = loop(t * 0.6, 1);
      at(small, 88 - f * 2, 20 - f * 10, 'scale(0.65)');
      small.setAttribute('opacity', Math.sin(f * Math.PI).toFixed(2));
    };
  },
  coin(g, p) {
    const c = svgEl(g, 'g');
    svgEl(c, 'circle', { r: 7, fill: p.gold, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(c, 'circle', { r: 4.6, fill: 'none', stroke: p.bodyShade, 'stroke-width': 1.2 });
    svgEl(c, 'path', { d: 'M0,-2.6 V2.6', ...stroke(p.ink, 1.6) });
    for (const y of [86, 82.5, 79]) {
      svgEl(g, 'ellipse', { cx: 101, cy: y, rx: 7, ry: 2.6, fill: p.gold, stroke: p.line, 'stroke-width': 1 });
    }
    const spark = svgEl(g, 'path', { d: kSparkle, fill: p.paper });
    return (t) => {
      at(c, 96, 38 + Math.sin(t * 3) * 1.5, `scale(${Math.max(0.15, Math.abs(Math.cos(t * 3))).toFixed(2)} 1)`);
      at(spark, 90, 30, `scale(${Math.abs(Math.sin(t * 2.2)).toFixed(2)})`);
    };
  },
  'cloud-off'(g, p) {
    const c = svgEl(g, 'path', { d: kCloud, fill: 'none', stroke: p.muted, 'stroke-width': 1.8 });
    at(c, 100, 22, 'scale(1.3)');
    svgEl(g, 'path', { d: 'M89,10 L111,32', ...stroke(p.hot, 2.2) });
  },
  padlock(g, p) {
    const l = svgEl(g, 'g');
    svgEl(l, 'path', { d: 'M-4,-2 v-4 a4,4 0 0 1 8,0 v4', ...stroke(p.line, 2) });
    svgEl(l, 'rect', { x: -6.5, y: -2, width: 13, height: 10, rx: 2, fill: p.gold, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(l, 'circle', { cx: 0, cy: 2, r: 1.5, fill: p.ink });
    svgEl(l, 'rect', { x: -0.6, y: 2, width: 1.2, height: 3.2, fill: p.ink });
    return (t) => {
      const f = loop(t, 2.2);
      const jiggle = f > 0.85 ? Math.sin(f * 80) * 8 : 0;
      at(l, 101, 26, `rotate(${jiggle.toFixed(1)} 0 -6)`);
    };
  },
  hourglass(g, p) {
    const h = svgEl(g, 'g');
    svgEl(h, 'path', { d: 'M-5,-9 L5,-9 L0.8,0 L5,9 L-5,9 L-0.8,0 Z', fill: p.paper, stroke: p.line, 'stroke-width': 1.2, 'stroke-linejoin': 'round' });
    const top = svgEl(h, 'path', { fill: p.gold });
    const bottom = svgEl(h, 'path', { fill: p.gold });
    svgEl(h, 'path', { d: 'M-6.5,-9 H6.5 M-6.5,9 H6.5', ...stroke(p.line, 2) });
    return (t) => {
      const period = 2.6;
      const f = loop(t, period);
      const sand = Math.min(1, f / 0.75);
      const turning = f > 0.75 ? (f - 0.75) / 0.25 : 0;
      const k = 1 - sand;
      top.setAttribute('d', `M${(-3.6 * k).toFixed(2)},${(-7.6 + 7 * (1 - k)).toFixed(2)} H${(3.6 * k).toFixed(2)} L0,-0.6 Z`);
      bottom.setAttribute('d', `M-4,7.8 H4 L${(2 * sand).toFixed(2)},${(7.8 - 5 * sand).toFixed(2)} H${(-2 * sand).toFixed(2)} Z`);
      at(h, 101, 24, `rotate(${(turning * 180).toFixed(1)})`);
    };
  },
  question(g, p) {
    const q = (x: number, y: number, s: number, color: string) => {
      const e = svgEl(g, 'g');
      svgEl(e, 'path', { d: 'M-3.5,-3 a3.6,3.6 0 1 1 5,3.3 c-1.4,0.8 -1.5,1.6 -1.5,3', ...stroke(color, 2.4) });
      svgEl(e, 'circle', { cx: 0, cy: 7, r: 1.4, fill: color });
      return { e, x, y, s };
    };
    const marks = [q(98, 18, 1.3, p.hot), q(20, 26, 0.8, p.muted)];
    return (t) => marks.forEach(({ e, x, y, s }, i) => at(e, x, y, `rotate(${(Math.sin(t * 2 + i * 2) * 14).toFixed(1)}) scale(${s})`));
  },
  kettlebell(g, p) {
    const k = svgEl(g, 'g');
    svgEl(k, 'path', { d: 'M-5,-5 a5,5.5 0 0 1 10,0', ...stroke(p.line, 2.4) });
    svgEl(k, 'circle', { cx: 0, cy: 2.5, r: 8, fill: p.weight, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(k, 'path', { d: 'M-3,0.5 h6', ...stroke(p.muted, 1.4) });
    const d = svgEl(g, 'path', { d: kDrop, fill: p.cool, stroke: p.line, 'stroke-width': 0.6 });
    return (t) => {
      at(k, 101, 79 - Math.abs(Math.sin(t * 2)) * 2);
      const f = loop(t, 1.4);
      at(d, 32 - f * 3, 34 + f * 6, 'scale(0.8)');
      d.setAttribute('opacity', (1 - f).toFixed(2));
    };
  },
  snail(g, p) {
    const s = svgEl(g, 'g');
    svgEl(s, 'path', { d: 'M-9,3 H9 q3.5,0 3.5,-3.5 V-5', ...stroke(p.line, 1.2), fill: p.cheek });
    svgEl(s, 'path', { d: 'M11,-4 L10,-9 M13,-4.5 L14.5,-9', ...stroke(p.line, 1.1) });
    svgEl(s, 'circle', { cx: 10, cy: -9.5, r: 1, fill: p.line });
    svgEl(s, 'circle', { cx: 14.5, cy: -9.5, r: 1, fill: p.line });
    svgEl(s, 'circle', { cx: 0, cy: -3.5, r: 6.5, fill: p.gold, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(s, 'path', { d: 'M0,-3.5 a1.6,1.6 0 1 1 1.6,1.6 a3.2,3.2 0 1 1 -3.2,-3.2 a4.8,4.8 0 1 1 4.8,4.8', ...stroke(p.bodyShade, 1.1) });
    return (t) => at(s, 10 + loop(t, 6) * 6, 86);
  },
  check(g, p) {
    const c = svgEl(g, 'g');
    svgEl(c, 'circle', { r: 8.5, fill: p.good, stroke: p.line, 'stroke-width': 1 });
    const tick = svgEl(c, 'path', { d: 'M-4,0 L-1,3 L4.5,-3.5', ...stroke(p.paper, 2.4), 'stroke-dasharray': '14', 'stroke-dashoffset': '14' });
    return (t) => {
      tick.setAttribute('stroke-dashoffset', (14 * Math.max(0, 1 - t * 2.5)).toFixed(2));
      at(c, 101, 24 + Math.sin(t * 2.4) * 1, `scale(${(t < 0.3 ? 0.7 + t : 1).toFixed(2)})`);
    };
  },
  envelope(g, p) {
    const e = svgEl(g, 'g');
    svgEl(e, 'rect', { x: -9, y: -6, width: 18, height: 12, rx: 1.5, fill: p.paper, stroke: p.line, 'stroke-width': 1.2 });
    svgEl(e, 'path', { d: 'M-9,-6 L0,1.5 L9,-6', ...stroke(p.line, 1.2) });
    svgEl(e, 'rect', { x: 4, y: 1.5, width: 3.2, height: 3, fill: p.hot });
    return (t) => at(e, 103, 50 + Math.sin(t * 2.6) * 1.5, `rotate(${(Math.sin(t * 1.3) * 6).toFixed(1)})`);
  },
  'cloud-up'(g, p) {
    const c = svgEl(g, 'path', { d: kCloud, fill: p.paper, stroke: p.line, 'stroke-width': 1.4 });
    at(c, 100, 14, 'scale(1.3)');
    const arrow = svgEl(g, 'path', { d: 'M0,6 V-4 M-3.5,-0.5 L0,-4 L3.5,-0.5', ...stroke(p.cool, 2.2) });
    return (t) => {
      const f = loop(t, 1.1);
      at(arrow, 100, 34 - f * 10);
      arrow.setAttribute('opacity', Math.sin(f * Math.PI).toFixed(2));
    };
  },
  'cloud-check'(g, p) {
    const c = svgEl(g, 'g');
    svgEl(c, 'path', { d: kCloud, fill: p.paper, stroke: p.line, 'stroke-width': 1.1 });
    svgEl(c, 'path', { d: 'M-3,0 L-0.8,2.2 L3.4,-2', ...stroke(p.good, 1.8) });
    return (t) => at(c, 100, 20 + Math.sin(t * 2) * 1.2, 'scale(1.35)');
  },
  'broken-link'(g, p) {
    const left = svgEl(g, 'path', { d: 'M-1.5,-3.2 H-5 a3.2,3.2 0 0 0 0,6.4 H-1.5', ...stroke(p.line, 2.2) });
    const right = svgEl(g, 'path', { d: 'M1.5,-3.2 H5 a3.2,3.2 0 0 1 0,6.4 H1.5', ...stroke(p.line, 2.2) });
    const crack = svgEl(g, 'path', { d: 'M0,-8 v3 M-3,-7 l1,2 M3,-7 l-1,2 M0,8 v-3', ...stroke(p.hot, 1.4) });
    return (t) => {
      const gap = 1.5 + Math.abs(Math.sin(t * 3)) * 1.5;
      at(left, 101 - gap, 24, 'rotate(-18) scale(1.3)');
      at(right, 101 + gap, 24, 'rotate(18) scale(1.3)');
      at(crack, 101, 24);
      crack.setAttribute('opacity', (0.5 + 0.5 * Math.sin(t * 9)).toFixed(2));
    };
  },
};

export function buildProp(parent: Element, accessory: Accessory, palette: MascotPalette): Prop | null {
  if (accessory === 'none') return null;
  const group = svgEl(parent, 'g', { 'data-prop': accessory });
  const animate = builders[accessory](group, palette) ?? undefined;
  return animate ? { group, animate } : { group };
}
