// A small player for the program's own vector animations: an artboard draws into an SVG element and reads
// the inputs of its state machine (numbers, booleans, texts, triggers) on every frame. When a player may
// rest is the program's one motion policy, kept in ./motion with the reduced-motion check.
import { alwaysMoving, documentMotionGate, type MotionGate } from './motion';

export { alwaysMoving, documentMotionGate, kRestAfterBlurMs, type MotionGate } from './motion';

export type Ground = 'light' | 'dark';

export type InputSpec =
  | { kind: 'number'; initial: number }
  | { kind: 'boolean'; initial: boolean }
  | { kind: 'text'; initial: string }
  | { kind: 'trigger' };

export interface Inputs {
  number(name: string): number;
  boolean(name: string): boolean;
  text(name: string): string;
  /** Whether the trigger fired since the last frame. */
  fired(name: string): boolean;
}

export interface ArtboardInstance {
  /** Draws the state `dt` seconds after the previous frame. */
  advance(dt: number, inputs: Inputs): void;
  /** The ground changed: recolour without rebuilding. */
  setGround?(ground: Ground): void;
}

export interface Artboard {
  name: string;
  stateMachine: string;
  /** Drawing size in artboard units; the element keeps this aspect. */
  width: number;
  height: number;
  inputs: Record<string, InputSpec>;
  build(svg: SVGSVGElement, ground: Ground): ArtboardInstance;
}

export interface Scheduler {
  now(): number;
  frame(cb: (now: number) => void): number;
  cancel(id: number): void;
  /** Runs `cb` after `ms`; without it, capped players skip display frames instead of sleeping. */
  after?(ms: number, cb: () => void): number;
  clearAfter?(id: number): void;
}

export const browserScheduler: Scheduler = {
  now: () => performance.now(),
  frame: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
  after: (ms, cb) => window.setTimeout(cb, ms),
  clearAfter: (id) => window.clearTimeout(id),
};

export interface PlayerOptions {
  scheduler?: Scheduler;
  gate?: MotionGate;
  /** Frames a second while nothing changes (an idle loop needs few). */
  idleFps?: number;
  /** Frames a second for a while after an input changed, so reactions stay smooth. */
  activeFps?: number;
}

const kActiveForMs = 1500;

const kSvgNs = 'http://www.w3.org/2000/svg';
const kMaxStep = 0.1;

export class Player implements Inputs {
  readonly svg: SVGSVGElement;
  private readonly instance: ArtboardInstance;
  private readonly values = new Map<string, number | boolean | string>();
  private readonly pending = new Set<string>();
  private firedNow = new Set<string>();
  private frameId: number | null = null;
  private sleepId: number | null = null;
  private last: number | null = null;
  private stopAt: number | null = null;
  private disposed = false;
  private wanted = false;
  private activeUntil = 0;
  private unwake: (() => void) | null = null;
  private readonly scheduler: Scheduler;
  private readonly gate: MotionGate;
  private readonly idleInterval: number;
  private readonly activeInterval: number;

  constructor(host: Element, readonly artboard: Artboard, ground: Ground, options: Scheduler | PlayerOptions = {}) {
    const opts: PlayerOptions = 'frame' in options ? { scheduler: options, gate: alwaysMoving } : options;
    this.scheduler = opts.scheduler ?? browserScheduler;
    this.gate = opts.gate ?? (opts.scheduler ? alwaysMoving : documentMotionGate());
    this.idleInterval = 1000 / (opts.idleFps ?? 60);
    this.activeInterval = 1000 / (opts.activeFps ?? opts.idleFps ?? 60);
    for (const [name, spec] of Object.entries(artboard.inputs)) {
      if (spec.kind !== 'trigger') this.values.set(name, spec.initial);
    }
    this.svg = host.ownerDocument.createElementNS(kSvgNs, 'svg');
    this.svg.setAttribute('viewBox', `0 0 ${artboard.width} ${artboard.height}`);
    this.svg.setAttribute('aria-hidden', 'true');
    this.svg.setAttribute('focusable', 'false');
    this.svg.dataset.artboard = artboard.name;
    host.appendChild(this.svg);
    this.instance = artboard.build(this.svg, ground);
    this.instance.advance(0, this);
  }

  number(name: string): number {
    const v = this.values.get(name);
    return typeof v === 'number' ? v : 0;
  }
  boolean(name: string): boolean {
    return this.values.get(name) === true;
  }
  text(name: string): string {
    const v = this.values.get(name);
    return typeof v === 'string' ? v : '';
  }
  fired(name: string): boolean {
    return this.firedNow.has(name);
  }

  private expect(name: string, kind: InputSpec['kind']): void {
    const spec = this.artboard.inputs[name];
    if (!spec || spec.kind !== kind) {
      throw new Error(`${this.artboard.stateMachine} has no ${kind} input "${name}"`);
    }
  }

  setNumber(name: string, value: number): void {
    this.expect(name, 'number');
    if (this.values.get(name) === value) return;
    this.values.set(name, value);
    this.changed();
  }
  setBoolean(name: string, value: boolean): void {
    this.expect(name, 'boolean');
    if (this.values.get(name) === value) return;
    this.values.set(name, value);
    this.changed();
  }
  setText(name: string, value: string): void {
    this.expect(name, 'text');
    if (this.values.get(name) === value) return;
    this.values.set(name, value);
    this.changed();
  }
  fire(name: string): void {
    this.expect(name, 'trigger');
    this.pending.add(name);
    this.changed();
  }

  /** An input changed: a resting or sleeping player draws it at once, then keeps its pace. */
  private changed(): void {
    this.activeUntil = this.scheduler.now() + kActiveForMs;
    if (!this.wanted || this.frameId !== null) return;
    this.wake();
  }

  setGround(ground: Ground): void {
    if (!this.instance.setGround) return;
    this.instance.setGround(ground);
    // A rebuilt picture is only complete once drawn; a paused player (reduced motion) draws no next frame.
    if (!this.playing && !this.disposed) this.instance.advance(0, this);
  }

  /** Whether the player is running (it may be resting or between capped frames). */
  get playing(): boolean {
    return this.wanted;
  }

  play(): void {
    this.stopAt = null;
    this.start();
  }

  /** Plays for `ms`, then pauses (reduced motion: a change is shown, then the picture rests). */
  playFor(ms: number): void {
    this.stopAt = this.scheduler.now() + ms;
    this.start();
  }

  pause(): void {
    this.wanted = false;
    this.halt();
    this.last = null;
  }

  dispose(): void {
    this.pause();
    this.disposed = true;
    this.svg.remove();
  }

  private start(): void {
    if (this.disposed) return;
    this.wanted = true;
    if (this.frameId === null && this.sleepId === null) this.wake();
  }

  private halt(): void {
    if (this.frameId !== null) this.scheduler.cancel(this.frameId);
    if (this.sleepId !== null) this.scheduler.clearAfter?.(this.sleepId);
    this.frameId = null;
    this.sleepId = null;
    this.unwake?.();
    this.unwake = null;
  }

  private wake(): void {
    this.halt();
    this.frameId = this.scheduler.frame((now) => this.tick(now));
  }

  private tick(now: number): void {
    this.frameId = null;
    if (this.disposed) return;
    const dt = this.last === null ? 0 : Math.min(kMaxStep, Math.max(0, (now - this.last) / 1000));
    this.last = now;
    this.firedNow = new Set(this.pending);
    this.pending.clear();
    this.instance.advance(dt, this);
    this.firedNow.clear();
    if (this.stopAt !== null && now >= this.stopAt) {
      this.wanted = false;
      this.stopAt = null;
      this.last = null;
      return;
    }
    this.next(now);
  }

  private next(now: number): void {
    if (this.gate.resting()) {
      // Nothing moves until the window comes back or an input changes; the next frame then starts afresh.
      this.last = null;
      this.unwake = this.gate.onWake(() => {
        this.unwake = null;
        if (this.wanted && this.frameId === null) this.wake();
      });
      return;
    }
    const interval = now < this.activeUntil ? this.activeInterval : this.idleInterval;
    const wait = interval - 1000 / 60;
    if (wait > 1 && this.scheduler.after) {
      this.sleepId = this.scheduler.after(wait, () => {
        this.sleepId = null;
        if (this.wanted) this.frameId = this.scheduler.frame((t) => this.tick(t));
      });
      return;
    }
    this.frameId = this.scheduler.frame((t) => this.tick(t));
  }
}

// ---- Helpers for artboards.

export function svgEl<K extends keyof SVGElementTagNameMap>(
  parent: Element,
  tag: K,
  attrs: Record<string, string | number> = {},
): SVGElementTagNameMap[K] {
  const el = parent.ownerDocument.createElementNS(kSvgNs, tag) as SVGElementTagNameMap[K];
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  parent.appendChild(el);
  return el;
}

/** Moves `current` toward `target` with a time constant of `tau` seconds (frame-rate independent). */
export function approach(current: number, target: number, dt: number, tau: number): number {
  if (dt <= 0) return current;
  return target + (current - target) * Math.exp(-dt / tau);
}

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Rounds for attribute text, so the DOM is not flooded with long fractions. */
export const r2 = (v: number) => Math.round(v * 100) / 100;
