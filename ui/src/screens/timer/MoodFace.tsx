// A mood as a face: animated by the runtime once loaded, a still drawing until then or with reduced motion.
import { useEffect, useRef } from 'react';
import { kBrows, kMouths, moodColour } from '../faces/moodShape';
import { useAnimatedFace, useReducedMotion } from '../faces/useAnimatedFace';

const kMoodPlayMs = 1600;
import { moodIndexOf } from './moods';

export function StillMoodFace({ index }: { index: number }) {
  const brows = kBrows[index];
  return (
    <svg viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      <circle cx="32" cy="32" r="28" fill={moodColour(index)} />
      <path d="M14 22 q4 -9 13 -12" fill="none" stroke="#fff" strokeOpacity="0.45" strokeWidth="3" strokeLinecap="round" />
      <ellipse cx="23" cy="28" rx="3.2" ry="4" fill="#1a1208" />
      <ellipse cx="41" cy="28" rx="3.2" ry="4" fill="#1a1208" />
      {brows && <path d={brows} fill="none" stroke="#1a1208" strokeWidth="2.4" strokeLinecap="round" />}
      <path
        d={kMouths[index]}
        fill={index === 4 ? '#1a1208' : 'none'}
        stroke="#1a1208"
        strokeWidth="3"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** `live`: keeps breathing and blinking (the large face of the open mood dialog); otherwise it plays after a change. */
export function MoodFace({
  mood,
  size = 28,
  animated = true,
  live = false,
  className,
}: {
  mood: string | null;
  size?: number;
  animated?: boolean;
  live?: boolean;
  className?: string;
}) {
  const index = moodIndexOf(mood);
  const host = useRef<HTMLSpanElement>(null);
  const reduced = useReducedMotion();
  const player = useAnimatedFace(host, animated && !reduced, (mod, el, ground) => mod.createMoodPlayer(el, ground), 'mood');

  useEffect(() => {
    if (!player) return;
    player.setNumber('mood', index);
    if (live) player.play();
    else player.playFor(kMoodPlayMs);
  }, [player, index, live]);

  return (
    <span
      ref={host}
      className={`tl-mood-face${className ? ` ${className}` : ''}`}
      style={{ width: size, height: size }}
      data-live={player ? 'yes' : 'no'}
      aria-hidden="true"
    >
      {!player && <StillMoodFace index={index} />}
    </span>
  );
}
