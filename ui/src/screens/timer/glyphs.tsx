// The glyphs of project and task icons, loaded as their own chunk.
import {
  BadgeDollarSign, BookOpen, Bot, Bug, ChartColumn, ChartLine, ClipboardCheck, Cloud, Code, Cpu, CreditCard, Database,
  FileText, FlaskConical, Flame, Folder, Gamepad2, GitBranch, Gauge, Globe, GraduationCap, Landmark, Layers, LifeBuoy,
  Lightbulb, Megaphone, Monitor, Package, Palette, PenTool, Phone, Plug, RefreshCw, Rocket, Search, Server, Shield,
  ShieldCheck, ShoppingCart, Smartphone, Sparkles, SquareCheck, TrendingUp, Users, Wrench, type LucideIcon,
} from 'lucide-react';

const kProjectGlyphs: Record<string, LucideIcon> = {
  launch: Rocket,
  web: Globe,
  mobile: Smartphone,
  desktop: Monitor,
  design: Palette,
  brand: Sparkles,
  game: Gamepad2,
  content: FileText,
  api: Plug,
  cloud: Cloud,
  platform: Layers,
  ai: Bot,
  hardware: Cpu,
  security: Shield,
  ops: Wrench,
  docs: BookOpen,
  growth: TrendingUp,
  sales: BadgeDollarSign,
  support: LifeBuoy,
  ecommerce: ShoppingCart,
  finance: Landmark,
  people: Users,
  analytics: ChartColumn,
  education: GraduationCap,
};

export const kTaskIcons: Record<string, LucideIcon> = {
  bug: Bug, feature: Sparkles, fix: Wrench, refactor: RefreshCw, release: Package, hotfix: Flame, code: Code,
  branch: GitBranch, test: FlaskConical, qa: ClipboardCheck, security: ShieldCheck, performance: Gauge,
  database: Database, infra: Server, api: Plug, design: PenTool, docs: BookOpen, mobile: Smartphone,
  research: Search, idea: Lightbulb, meeting: Users, call: Phone, marketing: Megaphone, analytics: ChartLine,
  billing: CreditCard,
};

export default function Glyph({ kind, icon, size }: { kind: 'project' | 'task'; icon: string | null | undefined; size: number }) {
  const table = kind === 'project' ? kProjectGlyphs : kTaskIcons;
  const G = (icon && Object.hasOwn(table, icon) ? table[icon] : undefined) ?? (kind === 'project' ? Folder : SquareCheck);
  return <G size={size} strokeWidth={2.2} aria-hidden="true" />;
}
