// Stand-in for the sign-in screen: the frame, the theme button and the mascot. The e-mail form and the
// browser sign-in replace the body.
import { useRef } from 'react';
import { useAutoHeight } from '../fitting/useAutoHeight';
import { MascotView } from '../mascot/MascotView';
import { flipTheme, type ThemeId } from '../theme/themes';
import { useThemeStore } from '../theme/store';
import { Logo } from '../ui/Logo';

let rememberedPalette: ThemeId | null = null;

export function ThemeFlipButton() {
  const { mode, resolved, setMode } = useThemeStore();
  const label = resolved === 'dark' ? 'Switch to the light theme' : 'Switch to the dark theme';
  const onClick = () => {
    const next = flipTheme(mode, resolved, rememberedPalette);
    rememberedPalette = next.remember;
    setMode(next.mode);
  };
  return (
    <button type="button" className="tl-icon-button" aria-label={label} title={label} onClick={onClick}>
      {resolved === 'dark' ? '☀' : '☾'}
    </button>
  );
}

export function SignInScreen() {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  return (
    <div ref={root} className="hud hud-screen hud-screen-fit tl-rise" data-screen="sign-in">
      <header className="tl-topbar">
        <Logo size="sm" />
        <span className="tl-meta">Desktop</span>
        <ThemeFlipButton />
      </header>
      <section className="tl-panel" data-hud="panel">
        <MascotView mood="hello" className="tl-hero-mascot" />
        <p className="tl-kicker">● Sign in</p>
        <h1 className="tl-title">
          Back to <b>work.</b>
        </h1>
        <p className="tl-muted">Sign in with your work email. Trellion opens in your browser to finish.</p>
      </section>
      <footer className="tl-foot">
        <span>Secure sign-in</span>
        <span>Kept in the OS credential store</span>
      </footer>
    </div>
  );
}
