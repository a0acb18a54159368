// The five animated clock faces, drawn by the animation runtime. Inputs are the clock's view model.
import { approach, r2, svgEl, type Artboard, type ArtboardInstance, type InputSpec, type Inputs } from '../../anim/runtime';
import { dialTime } from './clockState';

const W = 360;
const H = 176;
const TAU = Math.PI * 2;

const kInputs: Record<string, InputSpec> = {
  ink: { kind: 'number', initial: 0xff17181c },
  dim: { kind: 'number', initial: 0xff8e897c },
  acc: { kind: 'number', initial: 0xff735a00 },
  hot: { kind: 'number', initial: 0xffb8320f },
  panel: { kind: 'number', initial: 0xfff2f1ea },
  line: { kind: 'number', initial: 0xffdfdcd1 },
  hh: { kind: 'text', initial: '00' },
  mm: { kind: 'text', initial: '00' },
  ss: { kind: 'text', initial: '00' },
  beat: { kind: 'number', initial: 0 },
  running: { kind: 'boolean', initial: false },
  status: { kind: 'text', initial: 'AWAITING' },
  secA: { kind: 'number', initial: 0 },
  minA: { kind: 'number', initial: 0 },
  hourA: { kind: 'number', initial: 0 },
  secT: { kind: 'number', initial: 0 },
  minT: { kind: 'number', initial: 0 },
};

const css = (n: number) => `#${(n & 0xffffff).toString(16).padStart(6, '0')}`;
const kFont = "var(--tl-display), 'Space Grotesk Variable', sans-serif";
const kMono = "var(--tl-mono), 'JetBrains Mono Variable', monospace";

interface Colours {
  ink: string;
  dim: string;
  acc: string;
  hot: string;
  panel: string;
  line: string;
}
const colours = (i: Inputs): Colours => ({
  ink: css(i.number('ink')),
  dim: css(i.number('dim')),
  acc: css(i.number('acc')),
  hot: css(i.number('hot')),
  panel: css(i.number('panel')),
  line: css(i.number('line')),
});

function text(parent: Element, attrs: Record<string, string | number>): SVGTextElement {
  return svgEl(parent, 'text', { 'text-anchor': 'middle', 'dominant-baseline': 'central', ...attrs });
}
const set = (el: Element, attrs: Record<string, string | number>) => {
  for (const [k, v] of Object.entries(attrs)) {
    const s = String(v);
    if (el.getAttribute(k) !== s) el.setAttribute(k, s);
  }
};
const setText = (el: Element, t: string) => {
  if (el.textContent !== t) el.textContent = t;
};

function board(name: string, build: (svg: SVGSVGElement) => ArtboardInstance): Artboard {
  return { name, stateMachine: 'Clock', width: W, height: H, inputs: kInputs, build: (svg) => build(svg) };
}

const digital = board('Digital', (svg) => {
  const status = text(svg, { x: 18, y: 22, 'text-anchor': 'start', 'font-family': kMono, 'font-size': 11, 'letter-spacing': 2 });
  const dot = svgEl(svg, 'circle', { cx: 10, cy: 22, r: 3.5 });
  const parts = ['hh', 'mm', 'ss'].map((_, k) =>
    text(svg, { x: 76 + k * 104, y: 96, 'font-family': kFont, 'font-size': 68, 'font-weight': 650, 'letter-spacing': -2 }),
  );
  const colons = [128, 232].map((x) => text(svg, { x, y: 92, 'font-family': kFont, 'font-size': 56, 'font-weight': 600 }));
  const base = svgEl(svg, 'rect', { x: 24, y: 146, width: W - 48, height: 3 });
  const fill = svgEl(svg, 'rect', { x: 24, y: 146, height: 3 });
  let pulse = 0;
  return {
    advance(dt, i) {
      const c = colours(i);
      const running = i.boolean('running');
      const secs = Number(i.text('hh')) * 3600 + Number(i.text('mm')) * 60 + Number(i.text('ss'));
      pulse = approach(pulse, i.number('beat') ? 1 : 0.35, dt, 0.12);
      set(status, { fill: running ? c.acc : c.dim });
      setText(status, i.text('status'));
      set(dot, { fill: running ? c.acc : c.dim, opacity: running ? r2(pulse) : 0.5 });
      const dimmed = [secs < 3600, secs < 60, secs === 0 && !running];
      ['hh', 'mm', 'ss'].forEach((k, n) => {
        setText(parts[n]!, i.text(k));
        set(parts[n]!, { fill: dimmed[n] ? c.dim : c.ink, opacity: dimmed[n] ? 0.45 : 1 });
      });
      for (const colon of colons) {
        setText(colon, ':');
        set(colon, { fill: running ? c.acc : c.dim, opacity: running ? r2(0.4 + 0.6 * pulse) : 0.6 });
      }
      set(base, { fill: c.line });
      set(fill, { fill: c.acc, width: r2((W - 48) * i.number('secT')) });
    },
  };
});

const flip = board('Flip', (svg) => {
  const cards = ['Hours', 'Min', 'Sec'].map((label, k) => {
    const x = 22 + k * 112;
    const g = svgEl(svg, 'g');
    const back = svgEl(g, 'rect', { x, y: 28, width: 92, height: 108, rx: 6 });
    const top = svgEl(g, 'rect', { x, y: 28, width: 92, height: 54, rx: 6 });
    const digits = text(g, { x: x + 46, y: 84, 'font-family': kFont, 'font-size': 60, 'font-weight': 700 });
    const seam = svgEl(g, 'rect', { x, y: 81, width: 92, height: 2 });
    const flap = svgEl(g, 'rect', { x, y: 28, width: 92, height: 54, rx: 6 });
    const cap = text(svg, { x: x + 46, y: 154, 'font-family': kMono, 'font-size': 11, 'letter-spacing': 2 });
    cap.textContent = label.toUpperCase();
    return { back, top, digits, seam, flap, cap, x, shown: '', t: 1 };
  });
  return {
    advance(dt, i) {
      const c = colours(i);
      const values = [i.text('hh'), i.text('mm'), i.text('ss')];
      cards.forEach((card, k) => {
        if (card.shown !== values[k]) {
          if (card.shown !== '' && i.boolean('running')) card.t = 0;
          card.shown = values[k]!;
        }
        // A frame without elapsed time (a resting window drawing a change) shows the card settled.
        card.t = dt === 0 ? 1 : Math.min(1, card.t + dt / 0.32);
        set(card.back, { fill: c.panel, stroke: c.line });
        set(card.top, { fill: c.line, opacity: 0.35 });
        set(card.seam, { fill: c.line });
        set(card.digits, { fill: c.ink });
        setText(card.digits, card.shown);
        const fold = Math.cos(card.t * Math.PI) * 0.5 + 0.5;
        // The flap falls from the top half onto the seam.
        set(card.flap, {
          fill: c.acc,
          opacity: card.t < 1 ? r2(0.3 * fold) : 0,
          y: r2(28 + 54 * (1 - fold)),
          height: r2(Math.max(0.1, 54 * fold)),
        });
        set(card.cap, { fill: c.dim });
      });
    },
  };
});

function hand(svg: Element, cx: number, cy: number, width: number) {
  return svgEl(svg, 'line', { x1: cx, y1: cy, x2: cx, y2: cy, 'stroke-width': width, 'stroke-linecap': 'round' });
}
const point = (cx: number, cy: number, a: number, len: number) => ({
  x2: r2(cx + Math.sin(a) * len),
  y2: r2(cy - Math.cos(a) * len),
});

const analog = board('Analog', (svg) => {
  const cx = 96;
  const cy = 88;
  const face = svgEl(svg, 'circle', { cx, cy, r: 74, 'stroke-width': 2 });
  const ticks = Array.from({ length: 60 }, (_, k) => {
    const a = (k / 60) * TAU;
    const long = k % 5 === 0;
    return svgEl(svg, 'line', {
      x1: r2(cx + Math.sin(a) * (long ? 60 : 65)),
      y1: r2(cy - Math.cos(a) * (long ? 60 : 65)),
      x2: r2(cx + Math.sin(a) * 70),
      y2: r2(cy - Math.cos(a) * 70),
      'stroke-width': long ? 2.4 : 1,
    });
  });
  const hourH = hand(svg, cx, cy, 5);
  const minH = hand(svg, cx, cy, 3.5);
  const secH = hand(svg, cx, cy, 1.6);
  const pin = svgEl(svg, 'circle', { cx, cy, r: 4.5 });
  const time = text(svg, { x: 266, y: 80, 'font-family': kFont, 'font-size': 40, 'font-weight': 650 });
  const status = text(svg, { x: 266, y: 118, 'font-family': kMono, 'font-size': 11, 'letter-spacing': 2 });
  let sa = 0;
  return {
    advance(dt, i) {
      const c = colours(i);
      set(face, { fill: c.panel, stroke: c.line });
      for (const t of ticks) set(t, { stroke: c.dim });
      // The second hand eases toward its place, so a stopped clock settles instead of jumping.
      const target = i.number('secA');
      sa = dt === 0 || Math.abs(target - sa) > 1 ? target : approach(sa, target, dt, 0.05);
      set(hourH, { stroke: c.ink, ...point(cx, cy, i.number('hourA'), 36) });
      set(minH, { stroke: c.ink, ...point(cx, cy, i.number('minA'), 54) });
      set(secH, { stroke: c.hot, ...point(cx, cy, sa, 62) });
      set(pin, { fill: c.hot });
      set(time, { fill: c.ink });
      setText(time, `${i.text('hh')}:${i.text('mm')}:${i.text('ss')}`);
      set(status, { fill: i.boolean('running') ? c.acc : c.dim });
      setText(status, i.text('status'));
    },
  };
});

const aura = board('Aura', (svg) => {
  const defs = svgEl(svg, 'defs');
  const grad = svgEl(defs, 'radialGradient', { id: 'tl-aura-glow' });
  const s0 = svgEl(grad, 'stop', { offset: '0%' });
  const s1 = svgEl(grad, 'stop', { offset: '100%', 'stop-opacity': 0 });
  const glow = svgEl(svg, 'ellipse', { cx: W / 2, cy: 80, rx: 150, ry: 76, fill: 'url(#tl-aura-glow)' });
  const big = text(svg, { x: W / 2, y: 78, 'font-family': kFont, 'font-size': 74, 'font-weight': 700, 'letter-spacing': -3 });
  const small = text(svg, { x: W / 2, y: 142, 'font-family': kMono, 'font-size': 15, 'letter-spacing': 1 });
  let strength = 0.3;
  let t = 0;
  return {
    advance(dt, i) {
      const c = colours(i);
      t += dt;
      const running = i.boolean('running');
      strength = approach(strength, running ? 0.55 + 0.12 * Math.sin(t * 2.4) : 0.22, dt, 0.3);
      set(s0, { 'stop-color': c.acc, 'stop-opacity': r2(strength) });
      set(s1, { 'stop-color': c.acc });
      set(glow, { opacity: 1 });
      set(big, { fill: c.ink });
      setText(big, `${i.text('hh')}:${i.text('mm')}`);
      set(small, { fill: c.dim });
      setText(small, `${i.text('ss')} s`);
    },
  };
});

const dial = board('Dial', (svg) => {
  const cx = W / 2;
  const cy = 88;
  const R = 70;
  const plate = svgEl(svg, 'circle', { cx, cy, r: R + 12, fill: '#111216' });
  const track = svgEl(svg, 'circle', { cx, cy, r: R, fill: 'none', 'stroke-width': 9 });
  const ring = svgEl(svg, 'circle', {
    cx, cy, r: R, fill: 'none', 'stroke-width': 9, 'stroke-linecap': 'round',
    transform: `rotate(-90 ${cx} ${cy})`, 'stroke-dasharray': r2(TAU * R),
  });
  const tip = svgEl(svg, 'circle', { cx, cy: cy - R, r: 5.5 });
  const time = text(svg, { x: cx, y: cy - 6, 'font-family': kFont, 'font-size': 32, 'font-weight': 650, fill: '#f1f2f4' });
  const label = text(svg, { x: cx, y: cy + 24, 'font-family': kMono, 'font-size': 10, 'letter-spacing': 2 });
  return {
    advance(_dt, i) {
      const c = colours(i);
      const f = i.number('secT');
      set(track, { stroke: '#2e3138' });
      set(plate, { stroke: c.line });
      set(ring, { stroke: c.acc, 'stroke-dashoffset': r2(TAU * R * (1 - f)) });
      set(tip, { fill: c.acc, ...{ cx: r2(cx + Math.sin(f * TAU) * R), cy: r2(cy - Math.cos(f * TAU) * R) } });
      setText(time, dialTime(i.text('hh'), i.text('mm'), i.text('ss')));
      set(label, { fill: i.boolean('running') ? c.acc : '#9aa0ab' });
      setText(label, i.boolean('running') ? 'TRACKING' : 'AWAITING');
    },
  };
});

export const kClockArtboards: Record<string, Artboard> = { Digital: digital, Flip: flip, Analog: analog, Aura: aura, Dial: dial };
