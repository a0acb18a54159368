import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFitter, type FitEnv, type FitMemory } from './autoHeight';

/** A window on one monitor; `menuBar` is what the frame eats of a requested inner height. */
function fakeWindow(o: {
  scale?: number;
  workTop?: number;
  workHeight?: number;
  y?: number;
  pageInner?: number;
  frame?: number;
  menuBar?: number;
  visible?: boolean;
  noMonitor?: boolean;
}) {
  const s = o.scale ?? 1;
  const state = {
    visible: o.visible ?? true,
    x: 100 * s,
    y: (o.y ?? 100) * s,
    windowInner: (o.pageInner ?? 300) + (o.menuBar ?? 0),
    frame: o.frame ?? 30,
    menuBar: o.menuBar ?? 0,
  };
  const calls: string[] = [];
  const win = {
    isMinimized: async () => false,
    isVisible: async () => state.visible,
    outerSize: async () => ({ width: 420 * s, height: (state.windowInner + state.frame) * s }),
    innerSize: async () => ({ width: 420 * s, height: state.windowInner * s }),
    outerPosition: async () => ({ x: state.x, y: state.y }),
    scaleFactor: async () => s,
    currentMonitor: async () =>
      o.noMonitor
        ? null
        : {
            position: { x: 0, y: 0 },
            size: { width: 1920 * s, height: 1080 * s },
            workArea: { position: { x: 0, y: (o.workTop ?? 0) * s }, size: { width: 1920 * s, height: (o.workHeight ?? 1000) * s } },
            scaleFactor: s,
          },
    setSize: vi.fn(async (w: number, h: number) => {
      calls.push(`size ${w}x${h}`);
      state.windowInner = h;
    }),
    setPosition: vi.fn(async (x: number, y: number) => {
      calls.push(`position ${x},${y}`);
      state.x = x;
      state.y = y;
    }),
  };
  let content = 0;
  const env: FitEnv = {
    win,
    innerHeight: () => state.windowInner - state.menuBar,
    screenAvail: () => ({}),
    measure: () => content,
    requestFrame: () => 0,
    cancelFrame: () => {},
    wait: async () => {},
    onFocus: () => () => {},
    observeSize: () => () => {},
  };
  const memory: FitMemory = { frameCorrection: 0, maxInner: null };
  const fitter = createFitter({} as Element, env, memory);
  return {
    win,
    state,
    calls,
    memory,
    fit: async (height: number) => {
      content = height;
      await fitter.fit();
    },
    fitter,
  };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('autoHeight', () => {
  it.each([
    ['short content gets the minimum of 240', { pageInner: 300 }, 100, ['size 420x240']],
    ['growing with room below stays in place', { y: 100, pageInner: 300 }, 500, ['size 420x502']],
    ['growing near the bottom moves up just enough', { y: 700, pageInner: 300, frame: 30 }, 498, ['position 100,462', 'size 420x500']],
    ['never above the work area top', { workTop: 40, workHeight: 200, y: 100, pageInner: 200 }, 600, ['position 100,40', 'size 420x240']],
    ['shrinking never moves', { y: 462, pageInner: 500 }, 298, ['size 420x300']],
    ['capped by the work area', { workHeight: 700, y: 0, pageInner: 300, frame: 30 }, 2000, ['size 420x662']],
    ['physical position at scale 2', { scale: 2, y: 700, pageInner: 300, frame: 30 }, 498, ['position 200,924', 'size 420x500']],
  ])('%s', async (_name, win, content, expected) => {
    const w = fakeWindow(win);
    await w.fit(content);
    expect(w.calls).toEqual(expected);
  });

  it('uses the screen when no monitor is known and then never moves', async () => {
    const w = fakeWindow({ noMonitor: true, y: 800, pageInner: 300 });
    await w.fit(498);
    expect(w.calls).toEqual(['size 420x500']);
  });

  it('learns the frame shortfall once and adds it to later heights', async () => {
    const w = fakeWindow({ menuBar: 20, pageInner: 300 });
    await w.fit(398);
    expect(w.calls).toEqual(['size 420x400', 'size 420x420']);
    expect(w.memory.frameCorrection).toBe(20);
    expect(w.state.windowInner - w.state.menuBar).toBe(400);

    w.calls.length = 0;
    await w.fit(498);
    expect(w.calls).toEqual(['size 420x520']);
    expect(w.memory.frameCorrection).toBe(20);
  });

  it.each([1, 120, 200])('ignores a shortfall of %i pixels', async (menuBar) => {
    const w = fakeWindow({ menuBar, pageInner: 300 });
    await w.fit(598);
    expect(w.memory.frameCorrection).toBe(0);
    expect(w.calls).toEqual(['size 420x600']);
  });

  it('makes no window call when the height already fits', async () => {
    const w = fakeWindow({ pageInner: 300 });
    await w.fit(398);
    w.calls.length = 0;
    await w.fit(399);
    expect(w.calls).toEqual([]);
  });

  it('a fit skipped while hidden does not stop later fits', async () => {
    const w = fakeWindow({ visible: false, pageInner: 300 });
    await w.fit(398);
    expect(w.calls).toEqual([]);
    w.state.visible = true;
    await w.fit(398);
    expect(w.calls).toEqual(['size 420x400']);
  });

  it('a failing window call is logged and the next fit runs', async () => {
    const w = fakeWindow({ pageInner: 300 });
    w.win.setSize.mockRejectedValueOnce('window is gone');
    await w.fit(398);
    expect(console.warn).toHaveBeenCalledWith('[autoHeight] fitting the window failed:', 'window is gone');
    await w.fit(398);
    expect(w.calls).toEqual(['size 420x400']);
  });

  it('a fit asked for while one runs runs after it, with the newest content', async () => {
    const w = fakeWindow({ pageInner: 300 });
    const first = w.fit(398);
    const second = w.fit(598);
    await first;
    await second;
    await new Promise((r) => setTimeout(r, 0));
    expect(w.calls).toEqual(['size 420x400', 'size 420x600']);
  });
});
