// Shared by the clock and mood faces: load the animation chunk once, build a player, drop it on unmount.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { onReducedMotionChange, prefersReducedMotion } from '../../anim/motion';
import type { Ground, Player } from '../../anim/runtime';
import { useThemeStore } from '../../theme/store';

/** How long a face plays after a change before it rests. */
export const kSettleMs = 900;

let loader: Promise<typeof import('./player')> | null = null;
export const loadFacePlayers = () => (loader ??= import('./player'));

/** The reduced-motion preference, followed live. */
export function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(prefersReducedMotion);
  useEffect(() => onReducedMotionChange(setReduced), []);
  return reduced;
}

/**
 * A live player in `host` once the chunk has loaded, or null (still loading, reduced motion, or a load
 * failure: the still face stays).
 */
export function useAnimatedFace(
  host: RefObject<HTMLElement | null>,
  enabled: boolean,
  create: (mod: typeof import('./player'), host: HTMLElement, ground: Ground) => Player,
  key: string,
): Player | null {
  const [player, setPlayer] = useState<Player | null>(null);
  const ground = useThemeStore((s) => s.resolved);
  const groundRef = useRef(ground);
  groundRef.current = ground;
  const createRef = useRef(create);
  createRef.current = create;

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    let made: Player | null = null;
    loadFacePlayers()
      .then((mod) => {
        if (!alive || !host.current) return;
        made = createRef.current(mod, host.current, groundRef.current);
        // Callers decide how long it plays; nothing runs at rest.
        made.playFor(kSettleMs);
        setPlayer(made);
      })
      .catch((err: unknown) => console.error('[faces] failed to load', err));
    return () => {
      alive = false;
      made?.dispose();
      setPlayer(null);
    };
  }, [enabled, key, host]);

  useEffect(() => {
    player?.setGround(ground);
  }, [player, ground]);

  return player;
}
