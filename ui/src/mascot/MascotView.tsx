import { useEffect, useRef, useState } from 'react';
import { prefersReducedMotion } from '../anim/motion';
import type { Player } from '../anim/runtime';
import { useThemeStore } from '../theme/store';
import { moodIndex, type MascotMood } from './moods';

export interface MascotViewProps {
  mood: MascotMood;
  /** 0 looks left, 50 ahead, 100 right. */
  gaze?: number;
  /** Each rise fires the key trigger once. */
  keystrokes?: number;
  ground?: 'light' | 'dark';
  className?: string;
  onReady?: () => void;
}

const kReducedPlayMs = 450;
let loader: Promise<typeof import('./player')> | null = null;
const loadPlayer = () => (loader ??= import('./player'));


/** The mascot, drawn at 6:5 by the animation runtime. */
export function MascotView({ mood, gaze = 50, keystrokes = 0, ground, className, onReady }: MascotViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const player = useRef<Player | null>(null);
  const [ready, setReady] = useState(false);
  const themeGround = useThemeStore((s) => s.resolved);
  const drawnGround = ground ?? themeGround;
  const groundRef = useRef(drawnGround);
  groundRef.current = drawnGround;
  const readyCb = useRef(onReady);
  readyCb.current = onReady;

  useEffect(() => {
    let alive = true;
    loadPlayer()
      .then(({ createMascotPlayer }) => {
        if (!alive || !host.current) return;
        player.current = createMascotPlayer(host.current, groundRef.current);
        setReady(true);
        readyCb.current?.();
      })
      .catch((err: unknown) => console.error('[mascot] failed to load', err));
    return () => {
      alive = false;
      player.current?.dispose();
      player.current = null;
    };
  }, []);

  const run = (p: Player) => (prefersReducedMotion() ? p.playFor(kReducedPlayMs) : p.play());

  useEffect(() => {
    if (ready) player.current?.setGround(drawnGround);
  }, [ready, drawnGround]);

  useEffect(() => {
    const p = player.current;
    if (!ready || !p) return;
    p.setNumber('mood', moodIndex(mood));
    run(p);
  }, [ready, mood]);

  useEffect(() => {
    const p = player.current;
    if (!ready || !p) return;
    p.setNumber('gaze', gaze);
    if (!p.playing) run(p);
  }, [ready, gaze]);

  const lastKeys = useRef(keystrokes);
  useEffect(() => {
    const p = player.current;
    if (ready && p && keystrokes > lastKeys.current) {
      p.fire('key');
      if (!p.playing) run(p);
    }
    lastKeys.current = keystrokes;
  }, [ready, keystrokes]);

  return (
    <div
      ref={host}
      className={`tl-mascot${className ? ` ${className}` : ''}`}
      data-mood={mood}
      data-ground={drawnGround}
      data-ready={ready ? 'yes' : 'no'}
      role="img"
      aria-label={`Trellion mascot, ${mood}`}
    />
  );
}
