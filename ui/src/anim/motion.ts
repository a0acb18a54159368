// The program's motion policy: the user's reduced-motion preference, and when animations may rest.

const kReducedQuery = '(prefers-reduced-motion: reduce)';

/** Whether the user asked for reduced motion (false where the page cannot tell). */
export function prefersReducedMotion(): boolean {
  try {
    return matchMedia(kReducedQuery).matches;
  } catch {
    return false;
  }
}

/** Calls `changed` whenever the preference changes; answers the unsubscribe. */
export function onReducedMotionChange(changed: (reduced: boolean) => void): () => void {
  let q: MediaQueryList;
  try {
    q = matchMedia(kReducedQuery);
  } catch {
    return () => {};
  }
  const on = () => changed(q.matches);
  q.addEventListener('change', on);
  return () => q.removeEventListener('change', on);
}

/**
 * When decorative motion may rest: the page is hidden, or its window has not had the focus for a while
 * (the program sits beside the user's work all day). A resting player still draws when its inputs change,
 * so a clock keeps telling the time; it only stops animating between changes.
 */
export interface MotionGate {
  resting(): boolean;
  /** Calls `wake` once motion may run again; answers the unsubscribe. */
  onWake(wake: () => void): () => void;
}

export const kRestAfterBlurMs = 30_000;

class DocumentMotionGate implements MotionGate {
  private blurredAt: number | null = null;
  private restingNow = false;
  private readonly wakers = new Set<() => void>();
  private timer: number | null = null;

  constructor() {
    if (typeof document === 'undefined' || typeof window === 'undefined') return;
    if (!document.hasFocus()) this.blurred();
    window.addEventListener('blur', () => this.blurred());
    window.addEventListener('focus', () => this.woke());
    document.addEventListener('visibilitychange', () => (document.hidden ? this.rest() : this.maybeWake()));
  }

  resting(): boolean {
    return this.restingNow || (typeof document !== 'undefined' && document.hidden);
  }

  onWake(wake: () => void): () => void {
    this.wakers.add(wake);
    return () => this.wakers.delete(wake);
  }

  private blurred(): void {
    this.blurredAt = performance.now();
    if (this.timer !== null) window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => this.rest(), kRestAfterBlurMs);
  }

  private rest(): void {
    this.restingNow = true;
  }

  private woke(): void {
    this.blurredAt = null;
    if (this.timer !== null) window.clearTimeout(this.timer);
    this.timer = null;
    this.restingNow = false;
    this.maybeWake();
  }

  private maybeWake(): void {
    if (this.blurredAt !== null && performance.now() - this.blurredAt >= kRestAfterBlurMs) return;
    this.restingNow = false;
    if (document.hidden) return;
    for (const wake of [...this.wakers]) wake();
    this.wakers.clear();
  }
}

let sharedGate: MotionGate | null = null;
export function documentMotionGate(): MotionGate {
  return (sharedGate ??= new DocumentMotionGate());
}

/** Never rests (tests, and pictures that must always move). */
export const alwaysMoving: MotionGate = { resting: () => false, onWake: () => () => {} };

