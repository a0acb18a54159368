// A small player for the program's own vector animations: an artboard draws into an SVG element and reads
// the inputs of its state machine (numbers, booleans, texts, triggers) on every frame.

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
}

export const browserScheduler: Scheduler = {
  now: () => performance.now(),
  frame: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

const kSvgNs = 'http://www.w3.org/2000/svg';
const kMaxStep = 0.1;

export class Player implements Inputs {
  readonly svg: SVGSVGElement;
  private readonly instance: ArtboardInstance;
  private readonly values = new Map<string, number | boolean | string>();
  private readonly pending = new Set<string>();
  private firedNow = new Set<string>();
  private frameId: number | null = null;
  private last: number | null = null;
  private stopAt: number | null = null;
  private disposed = false;

  constructor(
    host: Element,
    readonly artboard: Artboard,
    ground: Ground,
    private readonly scheduler: Scheduler = browserScheduler,
  ) {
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
    this.values.set(name, value);
  }
  setBoolean(name: string, value: boolean): void {
    this.expect(name, 'boolean');
    this.values.set(name, value);
  }
  setText(name: string, value: string): void {
    this.expect(name, 'text');
    this.values.set(name, value);
  }
  fire(name: string): void {
    this.expect(name, 'trigger');
    this.pending.add(name);
  }

  setGround(ground: Ground): void {
    if (!this.instance.setGround) return;
    this.instance.setGround(ground);
    // A rebuilt picture is only complete once drawn; a paused player (reduced motion) draws no next frame.
    if (!this.playing && !this.disposed) this.instance.advance(0, this);
  }

  get playing(): boolean {
    return this.frameId !== null;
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
    if (this.frameId !== null) this.scheduler.cancel(this.frameId);
    this.frameId = null;
    this.last = null;
  }

  dispose(): void {
    this.pause();
    this.disposed = true;
    this.svg.remove();
  }

  private start(): void {
    if (this.disposed || this.frameId !== null) return;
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
      this.stopAt = null;
      this.last = null;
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
