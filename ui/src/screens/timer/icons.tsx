// Project and task icons: a glyph on a rounded square tinted with the project's colour. The square is drawn
// at once; the glyph set is its own chunk.
import { lazy, Suspense } from 'react';

const Glyph = lazy(() => import('./glyphs'));

/** The colour of each project icon key. */
export const kProjectIconColors: Record<string, string> = {
  launch: '#f97316',
  web: '#3b82f6',
  mobile: '#10b981',
  desktop: '#64748b',
  design: '#ec4899',
  brand: '#a855f7',
  game: '#8b5cf6',
  content: '#f59e0b',
  api: '#06b6d4',
  cloud: '#0ea5e9',
  platform: '#6366f1',
  ai: '#d946ef',
  hardware: '#14b8a6',
  security: '#ef4444',
  ops: '#78716c',
  docs: '#475569',
  growth: '#22c55e',
  sales: '#eab308',
  support: '#f43f5e',
  ecommerce: '#ea580c',
  finance: '#059669',
  people: '#6366f1',
  analytics: '#7c3aed',
  education: '#0284c7',
};

const kDefaultProjectColor = '#3478f6';

/** The square's ground: the colour at alpha "24" when it is "#rrggbb", else the accent at 14 %. */
export const tileBackground = (color: string | null | undefined) =>
  color && /^#[0-9a-fA-F]{6}$/.test(color) ? `${color}24` : 'color-mix(in srgb, var(--tl-acc) 14%, transparent)';

function Tile({ kind, icon, color, size }: { kind: 'project' | 'task'; icon?: string | null; color: string | null | undefined; size: number }) {
  return (
    <span className="tl-icon-tile" style={{ width: size, height: size, background: tileBackground(color), color: color ?? 'var(--tl-acc)' }} aria-hidden="true">
      <Suspense fallback={null}>
        <Glyph kind={kind} icon={icon} size={Math.round(size * 0.53)} />
      </Suspense>
    </span>
  );
}

export function ProjectIcon({ icon, color, size = 32 }: { icon?: string | null; color?: string | null; size?: number }) {
  const known = icon && Object.hasOwn(kProjectIconColors, icon) ? kProjectIconColors[icon] : undefined;
  return <Tile kind="project" icon={icon} color={known ?? (color || kDefaultProjectColor)} size={size} />;
}

export function TaskIcon({ icon, color, size = 32 }: { icon?: string | null; color?: string | null; size?: number }) {
  return <Tile kind="task" icon={icon} color={color ?? null} size={size} />;
}
