// The sign-in screen: the e-mail check, the wait for the browser and the hand-back.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { appVersion } from '../bridge/native';
import { useAutoHeight } from '../fitting/useAutoHeight';
import { K } from '../local/keys';
import { readKey, writeKey } from '../local/storage';
import { MascotView } from '../mascot/MascotView';
import type { MascotMood } from '../mascot/moods';
import {
  cancelBrowser,
  clearError,
  kSignInDidNotFinish,
  signInWithBrowser,
  SignInReplaced,
  useAuthStore,
} from '../stores/auth';
import { flipTheme, type ThemeId } from '../theme/themes';
import { useThemeStore } from '../theme/store';
import { Logo } from '../ui/Logo';
import { useToast } from '../ui/Toast';
import { arrivalText, checkEmail, gazeFor, kExampleAddress } from './signInEmail';
import { UpdateBanner } from './updates/UpdateBanner';

let rememberedPalette: ThemeId | null = null;
const kFailedMarkMs = 2600;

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
  const field = useRef<HTMLInputElement>(null);
  useAutoHeight(root);
  const toast = useToast();
  const { browser, arriving, error } = useAuthStore();
  const [text, setText] = useState(() => readKey(K.lastEmail) ?? '');
  const [focused, setFocused] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState<string | null>(null);
  const [keystrokes, setKeystrokes] = useState(0);
  const [version, setVersion] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const submittedRef = useRef(submitted);
  submittedRef.current = submitted;

  useEffect(() => {
    appVersion().then(setVersion, () => {});
  }, []);

  useEffect(() => {
    if (!error) return undefined;
    setFailed(true);
    const t = setTimeout(() => setFailed(false), kFailedMarkMs);
    return () => clearTimeout(t);
  }, [error]);

  useEffect(() => {
    if (arriving?.email) toast.show(arrivalText(arriving.email, submittedRef.current), 'success');
  }, [arriving, toast]);

  const start = async (email: string | null) => {
    clearError();
    setSubmitted(email);
    if (email) writeKey(K.lastEmail, email);
    try {
      await signInWithBrowser(email);
    } catch (err) {
      if (err instanceof SignInReplaced) return;
      setSubmitted(null);
      toast.show(err instanceof Error && err.message ? err.message : kSignInDidNotFinish, 'error');
    }
  };

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    const checked = checkEmail(text);
    if ('problem' in checked) {
      setProblem(checked.problem);
      return;
    }
    void start(checked.email);
  };

  const stage = arriving ? 'done' : browser ? 'browser' : 'email';
  let mood: MascotMood = 'hello';
  if (stage === 'done') mood = 'win';
  else if (stage === 'browser') mood = 'mail';
  else if (failed) mood = 'oops';
  else if (problem) mood = 'confused';
  else if (focused) mood = 'watch';
  const gaze = mood === 'watch' ? gazeFor(text.length, field.current?.clientWidth ?? 0) : 50;

  return (
    <div ref={root} className="hud hud-screen hud-screen-fit tl-rise" data-screen="sign-in" data-stage={stage}>
      <header className="tl-topbar">
        <Logo size="sm" />
        <span className="tl-meta">Desktop{version ? ` · v${version}` : ''}</span>
        <ThemeFlipButton />
      </header>
      <UpdateBanner />
      <section className="tl-panel" data-hud="panel">
        <MascotView mood={mood} gaze={gaze} keystrokes={keystrokes} className="tl-hero-mascot" />
        {stage === 'email' && (
          <>
            <p className="tl-kicker">● Sign in</p>
            <h1 className="tl-title">
              Back to <b>work.</b>
            </h1>
            <p className="tl-muted">Sign in with your work email. Trellion opens in your browser to finish.</p>
            <form className="tl-form" onSubmit={onSubmit} noValidate>
              <label className="tl-label" htmlFor="tl-sign-in-email">
                Work email
              </label>
              <input
                id="tl-sign-in-email"
                ref={field}
                className="tl-input"
                type="email"
                autoFocus
                spellCheck={false}
                autoComplete="email"
                placeholder={kExampleAddress}
                value={text}
                onFocus={() => setFocused(true)}
                onBlur={() => setFocused(false)}
                onChange={(e) => {
                  setText(e.target.value);
                  setKeystrokes((n) => n + 1);
                  setProblem(null);
                  clearError();
                }}
              />
              {problem && (
                <p className="tl-alert" role="alert">
                  {problem}
                </p>
              )}
              {error && (
                <p className="tl-alert" role="alert">
                  {error}
                </p>
              )}
              <button type="submit" className="tl-button tl-plate">
                Continue
              </button>
              <p className="tl-muted">Password, Google and passkeys all work there</p>
            </form>
          </>
        )}
        {stage === 'browser' && (
          <>
            <p className="tl-kicker">● Waiting</p>
            <h1 className="tl-title">
              Finish in your <b>browser.</b>
            </h1>
            <p className="tl-muted">
              We opened Trellion in your browser{submitted ? ` for ${submitted}` : ''}. Sign in there and press{' '}
              <b>Continue to the app</b> — this window picks it up.
            </p>
            <button type="button" className="tl-button" onClick={() => void start(submitted)}>
              Open the browser again
            </button>
            <button
              type="button"
              className="tl-button"
              data-variant="ghost"
              onClick={() => {
                cancelBrowser();
                setSubmitted(null);
              }}
            >
              Use a different email
            </button>
          </>
        )}
        {stage === 'done' && (
          <>
            <p className="tl-kicker">● Signed in</p>
            <h1 className="tl-title">
              You’re <b>in.</b>
            </h1>
            <p className="tl-muted">Opening your timer…</p>
          </>
        )}
      </section>
      <footer className="tl-foot">
        <span>Secure sign-in</span>
        <span>Kept in the OS credential store</span>
      </footer>
    </div>
  );
}
