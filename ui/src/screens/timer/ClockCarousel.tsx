// The clock and its five designs; the choice is kept for every window.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { documentMotionGate } from '../../anim/motion';
import { K } from '../../local/keys';
import { readKey, writeKey } from '../../local/storage';
import { useThemeStore } from '../../theme/store';
import { argb, kClockFaces, normaliseFace, readClock, type ClockFaceId } from '../faces/clockState';
import { kSettleMs, useAnimatedFace, useReducedMotion } from '../faces/useAnimatedFace';
import { StillClockFace } from './StillClockFaces';

const kColourInputs = [
  ['ink', '--foreground'],
  ['dim', '--text-muted'],
  ['acc', '--primary'],
  ['hot', '--warning'],
  ['panel', null],
  ['line', '--border'],
] as const;

function ClockFace({ face, seconds, running }: { face: ClockFaceId; seconds: number; running: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();
  const artboard = kClockFaces.find((f) => f.id === face)!.artboard;
  const player = useAnimatedFace(host, !reduced, (mod, el, ground) => mod.createClockPlayer(el, artboard, ground), artboard);
  const ground = useThemeStore((s) => s.resolved);
  const palette = useThemeStore((s) => s.mode);

  // Colours from the theme's style variables, again whenever the theme changes.
  useEffect(() => {
    if (!player) return;
    const style = getComputedStyle(document.documentElement);
    for (const [input, variable] of kColourInputs) {
      const name = variable ?? (ground === 'dark' ? '--surface-inset' : '--background');
      const n = argb(style.getPropertyValue(name));
      if (n !== null) player.setNumber(input, n);
    }
    if (!player.playing) player.playFor(kSettleMs);
  }, [player, ground, palette]);

  // Whole seconds from the store; the hands move on every frame by the part of a second since the last one.
  const changedAt = useRef(performance.now());
  useEffect(() => {
    changedAt.current = performance.now();
  }, [seconds]);
  useEffect(() => {
    if (!player) return;
    const feed = () => {
      const part = running ? Math.min(0.999, (performance.now() - changedAt.current) / 1000) : 0;
      const r = readClock(seconds + part, running);
      player.setText('hh', r.hh);
      player.setText('mm', r.mm);
      player.setText('ss', r.ss);
      player.setNumber('beat', r.beat);
      player.setBoolean('running', running);
      player.setText('status', r.status);
      for (const k of ['secA', 'minA', 'hourA', 'secT', 'minT'] as const) player.setNumber(k, r[k]);
    };
    feed();
    // Stopped, the face settles and stops drawing. Running, it follows every frame, except while the
    // window rests: then each whole second from the store is a change the player draws, and nothing else.
    if (!running) {
      player.playFor(kSettleMs);
      return;
    }
    player.play();
    const gate = documentMotionGate();
    let id: number | null = null;
    let unwake: (() => void) | null = null;
    const loop = () => {
      id = null;
      if (gate.resting()) {
        unwake = gate.onWake(() => {
          unwake = null;
          loop();
        });
        return;
      }
      feed();
      id = requestAnimationFrame(loop);
    };
    loop();
    return () => {
      if (id !== null) cancelAnimationFrame(id);
      unwake?.();
    };
  }, [player, seconds, running]);

  return (
    <div ref={host} className="tl-clock-face" data-face={face} data-live={player ? 'yes' : 'no'}>
      {!player && <StillClockFace face={face} reading={readClock(seconds, running)} seconds={seconds} running={running} />}
    </div>
  );
}

export function ClockCarousel({ seconds, running }: { seconds: number; running: boolean }) {
  const [face, setFace] = useState<ClockFaceId>(() => normaliseFace(readKey(K.clockFace)));
  const [slide, setSlide] = useState<'L' | 'R' | null>(null);
  const index = kClockFaces.findIndex((f) => f.id === face);
  const move = (step: 1 | -1) => {
    const next = kClockFaces[(index + step + kClockFaces.length) % kClockFaces.length]!.id;
    setFace(next);
    setSlide(step === 1 ? 'L' : 'R');
    writeKey(K.clockFace, next);
  };
  return (
    <div className="tl-clock" role="group" aria-label="Clock">
      <div className="tl-clock-stage">
        <button type="button" className="tl-clock-nav" title="Previous clock design" aria-label="Previous clock design" onClick={() => move(-1)}>
          <ChevronLeft size={18} aria-hidden="true" />
        </button>
        <div className="tl-clock-window" key={face} data-slide={slide ?? undefined}>
          <ClockFace face={face} seconds={seconds} running={running} />
        </div>
        <button type="button" className="tl-clock-nav" title="Next clock design" aria-label="Next clock design" onClick={() => move(1)}>
          <ChevronRight size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="tl-clock-caption">
        <span className="tl-clock-name">{kClockFaces[index]!.name}</span>
        <span className="tl-clock-dots" aria-hidden="true">
          {kClockFaces.map((f) => (
            <i key={f.id} data-on={f.id === face || undefined} />
          ))}
        </span>
      </div>
    </div>
  );
}
