// What every clock face shows, worked out from the elapsed seconds.
import { pad2 } from '../format';

export type ClockFaceId = 'digital' | 'flip' | 'analog' | 'aura' | 'dial';

export const kClockFaces: Array<{ id: ClockFaceId; name: string; artboard: string }> = [
  { id: 'digital', name: 'Digital', artboard: 'Digital' },
  { id: 'flip', name: 'Flip', artboard: 'Flip' },
  { id: 'analog', name: 'Classic', artboard: 'Analog' },
  { id: 'aura', name: 'Aura', artboard: 'Aura' },
  { id: 'dial', name: 'Dial', artboard: 'Dial' },
];

export const normaliseFace = (v: unknown): ClockFaceId =>
  kClockFaces.some((f) => f.id === v) ? (v as ClockFaceId) : 'digital';

export interface ClockReading {
  hh: string;
  mm: string;
  ss: string;
  beat: number;
  status: 'TRACKING' | 'PAUSED' | 'AWAITING';
  secA: number;
  minA: number;
  hourA: number;
  secT: number;
  minT: number;
}

/** `seconds` may carry a fraction (the part of a second since the last whole one) for smooth hands. */
export function readClock(seconds: number, running: boolean): ClockReading {
  const s = Math.max(0, seconds);
  const whole = Math.floor(s);
  const sec = s % 60;
  const min = (s / 60) % 60;
  const hour = (s / 3600) % 12;
  return {
    hh: pad2(Math.floor(whole / 3600)),
    mm: pad2(Math.floor((whole % 3600) / 60)),
    ss: pad2(whole % 60),
    beat: whole % 2,
    status: running ? 'TRACKING' : whole > 0 ? 'PAUSED' : 'AWAITING',
    secA: (sec / 60) * Math.PI * 2,
    minA: (min / 60) * Math.PI * 2,
    hourA: (hour / 12) * Math.PI * 2,
    secT: sec / 60,
    minT: min / 60,
  };
}

/** The Dial face's time: minutes and seconds in the first hour, then hours and minutes. */
export const dialTime = (hh: string, mm: string, ss: string) => (hh === '00' ? `${mm}:${ss}` : `${hh}:${mm}`);

/** A style colour as the animation's ARGB number, when it is "#rrggbb". */
export function argb(css: string): number | null {
  const m = /^#([0-9a-fA-F]{6})$/.exec(css.trim());
  return m ? 0xff000000 + parseInt(m[1]!, 16) : null;
}
