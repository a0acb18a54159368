// The mascot: a small stopwatch with a face. Inputs: `mood` (index of the mood list), `gaze` (0 left …
// 50 ahead … 100 right) and the trigger `key` (a keystroke: a hop and a blink).
import { approach, clamp, r2, svgEl, type Artboard, type Ground, type Inputs } from '../anim/runtime';
import { buildProp, type Prop } from './accessories';
import { kMascotMoods } from './moods';
import { kMascotPalettes, mix, type MascotPalette } from './palette';
import { kMoodArt, poseOf, type Accessory, type Pose } from './pose';

const kPoseTau = 0.09;
const kPropFadeTau = 0.08;
const TAU = Math.PI * 2;

const EYE_L = { x: 51.5, y: 55 };
const EYE_R = { x: 68.5, y: 55 };
const SHOULDER_L = { x: 37, y: 62 };
const SHOULDER_R = { x: 83, y: 62 };
const kArmLength = 13;

interface Eye {
  open: SVGEllipseElement;
  glint: SVGCircleElement;
  smile: SVGPathElement;
  squeeze: SVGPathElement;
}
interface Arm {
  outline: SVGPathElement;
  fill: SVGPathElement;
  hand: SVGCircleElement;
}

interface Scene {
  palette: MascotPalette;
  shadow: SVGEllipseElement;
  body: SVGGElement;
  shell: SVGRectElement;
  face: SVGGElement;
  cheeks: [SVGEllipseElement, SVGEllipseElement];
  eyes: [Eye, Eye];
  brows: [SVGPathElement, SVGPathElement];
  mouth: SVGPathElement;
  arms: [Arm, Arm];
  props: SVGGElement;
}

function buildScene(svg: SVGSVGElement, p: MascotPalette): Scene {
  svg.replaceChildren();
  const shadow = svgEl(svg, 'ellipse', { cx: 60, cy: 92, rx: 25, ry: 3.4, fill: p.shadow });
  const body = svgEl(svg, 'g');
  for (const x of [50, 70]) svgEl(body, 'ellipse', { cx: x, cy: 87.5, rx: 6.5, ry: 3.4, fill: p.feet });
  // Stopwatch crown and side button.
  svgEl(body, 'rect', { x: 56, y: 16, width: 8, height: 9, rx: 1.5, fill: p.bodyShade, stroke: p.ink, 'stroke-width': 2 });
  svgEl(body, 'rect', { x: 50.5, y: 11.5, width: 19, height: 6.5, rx: 3, fill: p.body, stroke: p.ink, 'stroke-width': 2 });
  svgEl(body, 'rect', { x: 78.5, y: 20, width: 8, height: 5.5, rx: 1.5, fill: p.bodyShade, stroke: p.ink, 'stroke-width': 2, transform: 'rotate(40 82.5 22.75)' });
  const shell = svgEl(body, 'rect', { x: 33, y: 24, width: 54, height: 62, rx: 23, fill: p.body, stroke: p.ink, 'stroke-width': 2.6 });
  svgEl(body, 'path', { d: 'M40,40 Q43,31 52,28.5', fill: 'none', stroke: '#ffffff', 'stroke-opacity': 0.55, 'stroke-width': 2.4, 'stroke-linecap': 'round' });
  svgEl(body, 'ellipse', { cx: 60, cy: 58, rx: 21.5, ry: 19.5, fill: p.plate, stroke: p.bodyShade, 'stroke-width': 1.4 });
  svgEl(body, 'path', { d: 'M60,40.2 v2.4', stroke: p.bodyShade, 'stroke-width': 1.6, 'stroke-linecap': 'round' });

  const face = svgEl(body, 'g');
  const cheek = (cx: number) => svgEl(face, 'ellipse', { cx, cy: 63.5, rx: 3.8, ry: 2.2, fill: p.cheek });
  const cheeks: Scene['cheeks'] = [cheek(44.5), cheek(75.5)];
  const eye = (): Eye => ({
    open: svgEl(face, 'ellipse', { fill: p.ink }),
    glint: svgEl(face, 'circle', { fill: '#ffffff' }),
    smile: svgEl(face, 'path', { fill: 'none', stroke: p.ink, 'stroke-width': 2.4, 'stroke-linecap': 'round' }),
    squeeze: svgEl(face, 'path', { fill: 'none', stroke: p.ink, 'stroke-width': 2.2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' }),
  });
  const eyes: Scene['eyes'] = [eye(), eye()];
  const brow = () => svgEl(face, 'path', { fill: 'none', stroke: p.ink, 'stroke-width': 2.2, 'stroke-linecap': 'round' });
  const brows: Scene['brows'] = [brow(), brow()];
  const mouth = svgEl(face, 'path', { fill: p.mouth, stroke: p.ink, 'stroke-width': 2.2, 'stroke-linejoin': 'round', 'stroke-linecap': 'round' });

  const arm = (): Arm => ({
    outline: svgEl(body, 'path', { fill: 'none', stroke: p.ink, 'stroke-width': 7, 'stroke-linecap': 'round' }),
    fill: svgEl(body, 'path', { fill: 'none', stroke: p.body, 'stroke-width': 3.2, 'stroke-linecap': 'round' }),
    hand: svgEl(body, 'circle', { r: 3.5, fill: p.body, stroke: p.ink, 'stroke-width': 1.8 }),
  });
  const arms: Scene['arms'] = [arm(), arm()];
  const props = svgEl(svg, 'g');
  return { palette: p, shadow, body, shell, face, cheeks, eyes, brows, mouth, arms, props };
}

function drawEye(e: Eye, c: { x: number; y: number }, pose: Pose, open: number, dx: number, dy: number, mirror: number) {
  const rx = 3.6 * pose.eyeSize;
  const ry = 4.6 * pose.eyeSize * Math.max(0.08, open);
  const round = clamp(1 - Math.max(pose.eyeSmile, pose.eyeSqueeze), 0, 1);
  const x = c.x + dx;
  const y = c.y + dy;
  e.open.setAttribute('cx', `${r2(x)}`);
  e.open.setAttribute('cy', `${r2(y)}`);
  e.open.setAttribute('rx', `${r2(rx)}`);
  e.open.setAttribute('ry', `${r2(ry)}`);
  e.open.setAttribute('opacity', `${r2(round)}`);
  const gr = 1.25 * pose.sparkle * pose.eyeSize;
  e.glint.setAttribute('cx', `${r2(x + rx * 0.35)}`);
  e.glint.setAttribute('cy', `${r2(y - ry * 0.4)}`);
  e.glint.setAttribute('r', `${r2(gr)}`);
  e.glint.setAttribute('opacity', `${r2(round * clamp((open - 0.35) * 3, 0, 1))}`);
  e.smile.setAttribute('d', `M${r2(c.x - 4)},${r2(c.y + 1.5)} Q${r2(c.x)},${r2(c.y - 4.5)} ${r2(c.x + 4)},${r2(c.y + 1.5)}`);
  e.smile.setAttribute('opacity', `${r2(pose.eyeSmile * (1 - pose.eyeSqueeze))}`);
  e.squeeze.setAttribute('d', `M${r2(c.x - 3.5 * mirror)},${r2(c.y - 3.5)} L${r2(c.x + 2.5 * mirror)},${r2(c.y)} L${r2(c.x - 3.5 * mirror)},${r2(c.y + 3.5)}`);
  e.squeeze.setAttribute('opacity', `${r2(pose.eyeSqueeze)}`);
}

function drawArm(a: Arm, shoulder: { x: number; y: number }, angle: number, side: 1 | -1) {
  const rad = (angle * Math.PI) / 180;
  const hx = shoulder.x - side * Math.sin(rad) * kArmLength;
  const hy = shoulder.y + Math.cos(rad) * kArmLength;
  const d = `M${r2(shoulder.x)},${r2(shoulder.y)} L${r2(hx)},${r2(hy)}`;
  a.outline.setAttribute('d', d);
  a.fill.setAttribute('d', d);
  a.hand.setAttribute('cx', `${r2(hx)}`);
  a.hand.setAttribute('cy', `${r2(hy)}`);
}

function mouthPath(pose: Pose, dx: number): string {
  const cx = 60 + pose.mouthX + dx * 0.6;
  const cy = 66.5;
  const hw = 5.6 * pose.mouthW;
  const bend = pose.mouthCurve * 5;
  const cornerY = cy - pose.mouthCurve * 1.2;
  const wave = pose.mouthWave * 2.4;
  const open = pose.mouthOpen * 8;
  const L = `${r2(cx - hw)},${r2(cornerY)}`;
  const R = `${r2(cx + hw)},${r2(cornerY)}`;
  const upper = `C${r2(cx - hw / 3)},${r2(cy + bend * 0.45 - wave)} ${r2(cx + hw / 3)},${r2(cy + bend * 0.45 + wave)} ${R}`;
  const lower = `C${r2(cx + hw / 3)},${r2(cy + bend + open + wave)} ${r2(cx - hw / 3)},${r2(cy + bend + open - wave)} ${L}`;
  return `M${L} ${upper} ${lower} Z`;
}

class MascotInstance {
  private scene: Scene;
  private pose: Pose = poseOf('base');
  private mood = -1;
  private time = 0;
  private moodTime = 0;
  private blinkAt = 2.4;
  private blinks = 0;
  private hop = 0;
  private gaze = 0;
  private props = new Map<Accessory, { prop: Prop; opacity: number; born: number }>();
  private activeProp: Accessory = 'none';

  constructor(private readonly svg: SVGSVGElement, ground: Ground) {
    this.scene = buildScene(svg, kMascotPalettes[ground]);
  }

  setGround(ground: Ground) {
    this.scene = buildScene(this.svg, kMascotPalettes[ground]);
    this.props.clear();
    this.mood = -1;
  }

  advance(dt: number, inputs: Inputs) {
    this.time += dt;
    const t = this.time;
    const index = clamp(Math.round(inputs.number('mood')), 0, kMascotMoods.length - 1);
    const mood = kMascotMoods[index]!;
    const art = kMoodArt[mood];
    if (index !== this.mood) {
      const first = this.mood === -1;
      this.mood = index;
      this.moodTime = t;
      this.setProp(art.accessory, first);
      if (first) this.pose = poseOf(mood);
    }
    const since = t - this.moodTime;

    const target = poseOf(mood);
    const pose = this.pose;
    for (const k of Object.keys(target) as (keyof Pose)[]) {
      pose[k] = dt > 0 ? approach(pose[k], target[k], dt, kPoseTau) : pose[k];
    }

    if (inputs.fired('key')) {
      this.hop = 1;
      this.blinkAt = t;
    }
    this.hop = approach(this.hop, 0, dt, 0.12);
    const gazeTarget = (clamp(inputs.number('gaze'), 0, 100) - 50) / 50;
    this.gaze = dt > 0 ? approach(this.gaze, gazeTarget, dt, 0.07) : gazeTarget;

    // Blinks come at uneven intervals so the face never ticks like a metronome.
    let blink = 1;
    if (t >= this.blinkAt) {
      const p = (t - this.blinkAt) / 0.16;
      if (p >= 1) {
        this.blinks++;
        this.blinkAt = t + 2.4 + ((this.blinks * 0.618) % 1) * 2.6;
      } else blink = Math.abs(1 - 2 * p);
    }

    const m = art.motion;
    let bodyY = pose.bodyY - this.hop * 2.2;
    let bodyX = 0;
    let tilt = pose.tilt;
    let squash = pose.squash;
    let armL = pose.armL;
    let armR = pose.armR;
    let lookX = pose.lookX;
    if (m.bob) bodyY -= Math.abs(Math.sin(TAU * m.bob[1] * 0.5 * since)) * m.bob[0];
    if (m.sway) tilt += Math.sin(TAU * m.sway[1] * since) * m.sway[0];
    if (m.shake) bodyX += Math.sin(TAU * m.shake[1] * since) * m.shake[0];
    if (m.breathe) squash += Math.sin(TAU * m.breathe * since) * 0.015;
    if (m.wave === 'R') armR += Math.sin(TAU * 2.2 * since) * 20;
    if (m.wave === 'L') armL += Math.sin(TAU * 2.2 * since) * 20;
    if (m.swing) {
      const s = Math.sin(TAU * m.swing[1] * since) * m.swing[0];
      armL += s;
      armR -= s;
    }
    if (m.scan) lookX = Math.sin(TAU * m.scan * since);
    const gain = m.gazeGain ?? 1;
    lookX = clamp(lookX + this.gaze * gain, -1.6, 1.6);
    tilt += this.gaze * 2 * gain;

    const s = this.scene;
    s.body.setAttribute(
      'transform',
      `translate(${r2(bodyX)} ${r2(bodyY)}) rotate(${r2(tilt)} 60 88) translate(60 88) scale(${r2(1 + squash)} ${r2(1 - squash)}) translate(-60 -88)`,
    );
    s.shadow.setAttribute('rx', `${r2(25 + bodyY * 0.6)}`);
    s.shell.setAttribute('fill', mix(s.palette.body, s.palette.greyBody, clamp(pose.mute, 0, 1)));
    const faceDx = lookX * 1.4;
    s.face.setAttribute('transform', `translate(${r2(faceDx)} ${r2(pose.lookY * 0.6)})`);

    const dx = lookX * 1.5;
    const dy = pose.lookY * 1.4;
    drawEye(s.eyes[0], EYE_L, pose, pose.eyeOpen * blink, dx, dy, 1);
    drawEye(s.eyes[1], EYE_R, pose, pose.eyeOpen * blink * (1 - pose.winkR * 0.92), dx, dy, -1);
    if (pose.winkR > 0.5) {
      s.eyes[1].open.setAttribute('opacity', '0');
      s.eyes[1].smile.setAttribute('opacity', `${r2(pose.winkR)}`);
    }

    const by = 47 + pose.browY;
    const tiltY = pose.browTilt * 1.8;
    s.brows[0].setAttribute('d', `M${46},${r2(by - tiltY - pose.browLiftL)} L${55.5},${r2(by + tiltY - pose.browLiftL)}`);
    s.brows[1].setAttribute('d', `M${64.5},${r2(by + tiltY - pose.browLiftR)} L${74},${r2(by - tiltY - pose.browLiftR)}`);
    for (const b of s.brows) b.setAttribute('opacity', `${r2(pose.browShow)}`);

    s.mouth.setAttribute('d', mouthPath(pose, 0));
    s.mouth.setAttribute('fill', pose.mouthOpen > 0.06 ? s.palette.mouth : 'none');
    for (const c of s.cheeks) c.setAttribute('opacity', `${r2(pose.cheek * 0.8)}`);

    drawArm(s.arms[0], SHOULDER_L, armL, 1);
    drawArm(s.arms[1], SHOULDER_R, armR, -1);

    for (const [name, entry] of this.props) {
      const goal = name === this.activeProp ? 1 : 0;
      entry.opacity = dt > 0 ? approach(entry.opacity, goal, dt, kPropFadeTau) : goal;
      if (goal === 0 && entry.opacity < 0.02) {
        entry.prop.group.remove();
        this.props.delete(name);
        continue;
      }
      entry.prop.group.setAttribute('opacity', `${r2(entry.opacity)}`);
      entry.prop.animate?.(t - entry.born);
    }
  }

  private setProp(accessory: Accessory, instant: boolean) {
    this.activeProp = accessory;
    if (accessory === 'none' || this.props.has(accessory)) return;
    const prop = buildProp(this.scene.props, accessory, this.scene.palette);
    if (prop) this.props.set(accessory, { prop, opacity: instant ? 1 : 0, born: this.time });
  }
}

export const kMascotArtboard: Artboard = {
  name: 'Mascot',
  stateMachine: 'Mascot',
  width: 120,
  height: 100,
  inputs: {
    mood: { kind: 'number', initial: 0 },
    gaze: { kind: 'number', initial: 50 },
    key: { kind: 'trigger' },
  },
  build: (svg, ground) => new MascotInstance(svg, ground),
};
