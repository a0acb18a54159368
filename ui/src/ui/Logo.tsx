import { useThemeStore } from '../theme/store';

const kSizes = { sm: '2rem', md: '2.5rem', lg: '3rem', xl: '4rem' } as const;
const kColours = {
  light: { ink: '#1e1a14', hot: '#b8320f', wedge: '#f5c518' },
  dark: { ink: '#ffd92e', hot: '#ff6a4d', wedge: '#ffd92e' },
} as const;

/** The mark (a dial with the elapsed wedge and the running hand) and the word. */
export function Logo({ size = 'md' }: { size?: keyof typeof kSizes }) {
  const ground = useThemeStore((s) => s.resolved);
  const c = kColours[ground];
  return (
    <svg className="tl-logo" style={{ height: kSizes[size] }} viewBox="0 0 168 40" role="img" aria-label="Trellion">
      <rect x="15" y="1" width="10" height="4.5" rx="1.5" fill={c.ink} />
      <path d="M20 22 L20 7.5 A14.5 14.5 0 0 1 33.8 17.6 Z" fill={c.wedge} />
      <circle cx="20" cy="22" r="14.5" fill="none" stroke={c.ink} strokeWidth="4" />
      <path d="M20 22 L28.5 28" stroke={c.hot} strokeWidth="3.6" strokeLinecap="round" />
      <circle cx="20" cy="22" r="2.6" fill={c.hot} />
      <text x="44" y="30" fill={c.ink} style={{ fontFamily: "var(--tl-display)" }} fontWeight="700" fontSize="27" letterSpacing="-0.5">
        Trellion
      </text>
    </svg>
  );
}
