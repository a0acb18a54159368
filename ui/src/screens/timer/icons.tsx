// Project and task icons: a glyph on a rounded square tinted with the project's colour.
import {
  BadgeDollarSign, BookOpen, Bot, Bug, ChartColumn, ChartLine, ClipboardCheck, Cloud, Code, Cpu, CreditCard, Database,
  FileText, FlaskConical, Flame, Folder, Gamepad2, GitBranch, Gauge, Globe, GraduationCap, Landmark, Layers, LifeBuoy,
  Lightbulb, Megaphone, Monitor, Package, Palette, PenTool, Phone, Plug, RefreshCw, Rocket, Search, Server, Shield,
  ShieldCheck, ShoppingCart, Smartphone, Sparkles, SquareCheck, TrendingUp, Users, Wrench, type LucideIcon,
} from 'lucide-react';

export const kProjectIcons: Record<string, { glyph: LucideIcon; color: string }> = {
  launch: { glyph: Rocket, color: '#f97316' },
  web: { glyph: Globe, color: '#3b82f6' },
  mobile: { glyph: Smartphone, color: '#10b981' },
  desktop: { glyph: Monitor, color: '#64748b' },
  design: { glyph: Palette, color: '#ec4899' },
  brand: { glyph: Sparkles, color: '#a855f7' },
  game: { glyph: Gamepad2, color: '#8b5cf6' },
  content: { glyph: FileText, color: '#f59e0b' },
  api: { glyph: Plug, color: '#06b6d4' },
  cloud: { glyph: Cloud, color: '#0ea5e9' },
  platform: { glyph: Layers, color: '#6366f1' },
  ai: { glyph: Bot, color: '#d946ef' },
  hardware: { glyph: Cpu, color: '#14b8a6' },
  security: { glyph: Shield, color: '#ef4444' },
  ops: { glyph: Wrench, color: '#78716c' },
  docs: { glyph: BookOpen, color: '#475569' },
  growth: { glyph: TrendingUp, color: '#22c55e' },
  sales: { glyph: BadgeDollarSign, color: '#eab308' },
  support: { glyph: LifeBuoy, color: '#f43f5e' },
  ecommerce: { glyph: ShoppingCart, color: '#ea580c' },
  finance: { glyph: Landmark, color: '#059669' },
  people: { glyph: Users, color: '#6366f1' },
  analytics: { glyph: ChartColumn, color: '#7c3aed' },
  education: { glyph: GraduationCap, color: '#0284c7' },
};

export const kTaskIcons: Record<string, LucideIcon> = {
  bug: Bug, feature: Sparkles, fix: Wrench, refactor: RefreshCw, release: Package, hotfix: Flame, code: Code,
  branch: GitBranch, test: FlaskConical, qa: ClipboardCheck, security: ShieldCheck, performance: Gauge,
  database: Database, infra: Server, api: Plug, design: PenTool, docs: BookOpen, mobile: Smartphone,
  research: Search, idea: Lightbulb, meeting: Users, call: Phone, marketing: Megaphone, analytics: ChartLine,
  billing: CreditCard,
};

const kDefaultProjectColor = '#3478f6';

/** The square's ground: the colour at alpha "24" when it is "#rrggbb", else the accent at 14 %. */
export const tileBackground = (color: string | null | undefined) =>
  color && /^#[0-9a-fA-F]{6}$/.test(color) ? `${color}24` : 'color-mix(in srgb, var(--tl-acc) 14%, transparent)';

function Tile({ glyph: Glyph, color, size }: { glyph: LucideIcon; color: string | null | undefined; size: number }) {
  return (
    <span className="tl-icon-tile" style={{ width: size, height: size, background: tileBackground(color), color: color ?? 'var(--tl-acc)' }} aria-hidden="true">
      <Glyph size={Math.round(size * 0.53)} strokeWidth={2.2} />
    </span>
  );
}

export function ProjectIcon({ icon, color, size = 32 }: { icon?: string | null; color?: string | null; size?: number }) {
  const known = icon ? kProjectIcons[icon] : undefined;
  if (known) return <Tile glyph={known.glyph} color={known.color} size={size} />;
  return <Tile glyph={Folder} color={color || kDefaultProjectColor} size={size} />;
}

export function TaskIcon({ icon, color, size = 32 }: { icon?: string | null; color?: string | null; size?: number }) {
  const glyph = (icon && Object.hasOwn(kTaskIcons, icon) ? kTaskIcons[icon] : undefined) ?? SquareCheck;
  return <Tile glyph={glyph} color={color ?? null} size={size} />;
}
