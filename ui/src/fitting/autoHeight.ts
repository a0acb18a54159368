// Makes the main window's height follow the shown screen: it grows up to the work area, moves up only as
// far as needed near the bottom edge, never moves while shrinking, and learns once what a frame or menu bar
// eats of a requested height.
import { nativeWindow, type Monitor, type WindowOps } from '../bridge/native';

export const kWindowWidth = 420;
export const kMinInner = 240;
export const kBottomMargin = 8;
export const kContentSlack = 2;
export const kSettleMs = 80;
const kMaxShortfall = 120;

type FitWindow = Pick<
  WindowOps,
  'isMinimized' | 'isVisible' | 'outerSize' | 'innerSize' | 'outerPosition' | 'scaleFactor' | 'currentMonitor' | 'setSize' | 'setPosition'
>;

export interface FitEnv {
  win: FitWindow;
  /** The page's inner height (CSS pixels). */
  innerHeight(): number;
  /** The screen's available top and height, when the page knows them. */
  screenAvail(): { top?: number; height?: number };
  measure(el: Element): number;
  requestFrame(cb: () => void): number;
  cancelFrame(id: number): void;
  wait(ms: number): Promise<void>;
  onFocus(cb: () => void): () => void;
  observeSize(el: Element, cb: () => void): () => void;
}

/** Kept per page and shared by every screen of the window. */
export interface FitMemory {
  /** Pixels added to every requested height; only grows. */
  frameCorrection: number;
  /** Largest inner height the work area allows; forgotten when the window gains focus. */
  maxInner: number | null;
}

export const pageFitMemory: FitMemory = { frameCorrection: 0, maxInner: null };

export interface Fitter {
  fit(): Promise<void>;
  dispose(): void;
}

export function createFitter(el: Element, env: FitEnv, memory: FitMemory = pageFitMemory): Fitter {
  let disposed = false;
  let running = false;
  let wanted = false;
  const { win } = env;

  async function fitOnce(): Promise<void> {
    const content = Math.ceil(env.measure(el)) + kContentSlack;
    if (memory.maxInner !== null) {
      const target = Math.min(Math.max(content, kMinInner), memory.maxInner);
      if (Math.abs(target - env.innerHeight()) <= 1) return;
    }
    running = true;
    const [minimized, visible] = await Promise.all([win.isMinimized(), win.isVisible()]);
    if (minimized || !visible) return;
    const [outer, inner0, pos, scale, monitor] = await Promise.all([
      win.outerSize(),
      win.innerSize(),
      win.outerPosition(),
      win.scaleFactor(),
      win.currentMonitor(),
    ]);

    const work = workArea(monitor, scale, env);
    const frame = Math.max((outer.height - inner0.height) / scale, memory.frameCorrection);
    const maxInner = Math.max(kMinInner, work.height - Math.max(0, frame) - kBottomMargin);
    const inner = Math.min(Math.max(content, kMinInner), maxInner);
    const bottom = work.top + work.height - kBottomMargin;

    const oldTop = pos.y / scale;
    let top = oldTop;
    if (inner > env.innerHeight() + 1) {
      if (top + frame + inner > bottom) top = bottom - frame - inner;
      if (top < work.top) top = work.top;
    }
    const moves = Math.abs(top - oldTop) > 1;
    memory.maxInner = maxInner;

    if (moves && monitor) await win.setPosition(pos.x, Math.round(top * scale));
    if (Math.abs(inner - env.innerHeight()) > 1) {
      await win.setSize(kWindowWidth, inner + memory.frameCorrection);
      await env.wait(kSettleMs);
      if (disposed) return;
      const shortfall = inner - env.innerHeight();
      if (shortfall > 1 && shortfall < kMaxShortfall) {
        memory.frameCorrection += shortfall;
        await win.setSize(kWindowWidth, inner + memory.frameCorrection);
      }
    }
  }

  async function fit(): Promise<void> {
    if (disposed) return;
    if (running) {
      wanted = true;
      return;
    }
    try {
      await fitOnce();
    } catch (err) {
      console.warn('[autoHeight] fitting the window failed:', err);
    } finally {
      // Cleared whichever way the fit ended, so a skipped fit never blocks later ones.
      running = false;
      if (wanted && !disposed) {
        wanted = false;
        void fit();
      }
    }
  }

  return {
    fit,
    dispose() {
      disposed = true;
    },
  };
}

function workArea(monitor: Monitor | null, scale: number, env: FitEnv): { top: number; height: number } {
  if (monitor) {
    return { top: monitor.workArea.position.y / scale, height: monitor.workArea.size.height / scale };
  }
  const avail = env.screenAvail();
  return { top: avail.top ?? 0, height: avail.height ?? 900 };
}

/** Fits once now, on every size change of the element (one per frame) and when the window gains focus. */
export function autoHeight(el: Element, env: FitEnv = browserFitEnv(), memory: FitMemory = pageFitMemory): () => void {
  const fitter = createFitter(el, env, memory);
  let frame: number | null = null;
  const fitNextFrame = () => {
    if (frame !== null) env.cancelFrame(frame);
    frame = env.requestFrame(() => {
      frame = null;
      void fitter.fit();
    });
  };
  void fitter.fit();
  const stopObserving = env.observeSize(el, fitNextFrame);
  const stopFocus = env.onFocus(() => {
    memory.maxInner = null;
    fitNextFrame();
  });
  return () => {
    fitter.dispose();
    stopObserving();
    stopFocus();
    if (frame !== null) env.cancelFrame(frame);
  };
}

export function browserFitEnv(): FitEnv {
  return {
    win: nativeWindow,
    innerHeight: () => window.innerHeight,
    screenAvail: () => {
      const s = window.screen as Screen & { availTop?: number };
      return { top: s?.availTop, height: s?.availHeight };
    },
    measure: (el) => el.getBoundingClientRect().height,
    requestFrame: (cb) => requestAnimationFrame(cb),
    cancelFrame: (id) => cancelAnimationFrame(id),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    onFocus: (cb) => {
      window.addEventListener('focus', cb);
      return () => window.removeEventListener('focus', cb);
    },
    observeSize: (el, cb) => {
      if (typeof ResizeObserver === 'undefined') return () => {};
      const ro = new ResizeObserver(cb);
      ro.observe(el);
      return () => ro.disconnect();
    },
  };
}
