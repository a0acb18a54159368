// The signed-in user: the session check, the browser sign-in, sign-out and the answer to a 401.
import { create } from 'zustand';
import { errorText, invoke, listen, openAddress } from '../bridge/native';
import { ApiError, seg, serviceCall, onUnauthorized } from '../service/api';
import { claimLocalOwner, clearLocalUserData } from '../local/records';
import { resetSelection } from './selection';
import { clearLocalTimer, useTimerStore } from './timer';

export interface SessionUser {
  id: string;
  email?: string | null;
  name?: string | null;
  image?: string | null;
  [more: string]: unknown;
}

export interface AuthState {
  user: SessionUser | null;
  isAuthenticated: boolean;
  loading: boolean;
  error: string | null;
  browser: boolean;
  arriving: SessionUser | null;
}

export const useAuthStore = create<AuthState>()(() => ({
  user: null,
  isAuthenticated: false,
  loading: true,
  error: null,
  browser: false,
  arriving: null,
}));

const signedOut = { user: null, isAuthenticated: false, loading: false } as const;

function isUser(v: unknown): v is SessionUser {
  return typeof v === 'object' && v !== null && typeof (v as SessionUser).id === 'string' && (v as SessionUser).id !== '';
}

/** Makes `user` the signed-in user, clearing another user's local records first. */
export function adoptUser(user: SessionUser): void {
  if (claimLocalOwner(user.id)) resetSelection();
  useAuthStore.setState({ user, isAuthenticated: true, loading: false });
}

let unauthorizedInstalled = false;
let unauthorizedRunning = false;

async function answerUnauthorized(): Promise<void> {
  if (!useAuthStore.getState().isAuthenticated || unauthorizedRunning) return;
  unauthorizedRunning = true;
  try {
    console.warn('[Auth] Received 401 — signing out');
    clearLocalTimer();
    try {
      await invoke('forget_session');
    } catch (err) {
      // The token is refused anyway; finish the local sign-out so the next user starts clean.
      console.warn('[Auth] Could not forget the session:', err);
    }
    clearLocalUserData();
    resetSelection();
    useAuthStore.setState(signedOut);
  } finally {
    unauthorizedRunning = false;
  }
}

export function installUnauthorizedAnswer(): void {
  if (unauthorizedInstalled) return;
  unauthorizedInstalled = true;
  onUnauthorized(() => void answerUnauthorized());
}

/** Asks the native side who is signed in; ends with `loading` false whatever happens. */
export async function checkSession(): Promise<void> {
  installUnauthorizedAnswer();
  try {
    const user = await invoke<unknown>('auth_session');
    if (isUser(user)) adoptUser(user);
    else useAuthStore.setState(signedOut);
  } catch (err) {
    console.warn('[Auth] Could not check the session (keeping the token):', err);
    useAuthStore.setState({ loading: false });
  }
}

export interface SignOutResult {
  /** The service's timer could not be stopped: it may still be running there. */
  timerMayRun: boolean;
}

/** Signs out on the service and locally. A failed `forget_session` stops here and keeps the user. */
export async function signOut(): Promise<SignOutResult> {
  const timer = useTimerStore.getState();
  let timerMayRun = false;
  if (timer.running && timer.workspaceId) {
    try {
      await serviceCall(`/workspaces/${seg(timer.workspaceId)}/time/timer/stop`, { method: 'POST', body: {} });
    } catch (err) {
      // A 404 means nothing runs there any more; anything else leaves the timer in doubt.
      timerMayRun = !(err instanceof ApiError && err.statusCode === 404);
    }
  }
  clearLocalTimer();
  await invoke('auth_sign_out').catch(() => {});
  await invoke('forget_session');
  clearLocalUserData();
  resetSelection();
  useAuthStore.setState({ user: null, isAuthenticated: false });
  return { timerMayRun };
}

// ---- Browser sign-in.

export const kSignInDidNotFinish = 'The browser sign-in did not finish.';
export const kArrivingMs = 900;

/** The end of a browser wait that a newer sign-in or a cancel replaced; never shown. */
export class SignInReplaced extends Error {
  override name = 'SignInReplaced';
  constructor() {
    super('Replaced by a newer sign-in.');
  }
}

let pendingWait: { end: (err: Error) => void } | null = null;

function endPendingWait(): void {
  const wait = pendingWait;
  pendingWait = null;
  wait?.end(new SignInReplaced());
}

/** Opens the sign-in page in the browser and waits for the native hand-back ("auth:browser"). */
export async function waitForBrowserSignIn(email: string | null): Promise<SessionUser> {
  endPendingWait();
  let settle!: { resolve: (u: SessionUser) => void; reject: (e: unknown) => void };
  const outcome = new Promise<SessionUser>((resolve, reject) => (settle = { resolve, reject }));
  const wait = {
    end: (err: Error) => {
      stopListening();
      settle.reject(err);
    },
  };
  const stopListening = listen<{ user?: unknown; error?: unknown } | null>('auth:browser', (payload) => {
    if (pendingWait !== wait) return;
    pendingWait = null;
    stopListening();
    if (payload && isUser(payload.user)) settle.resolve(payload.user);
    else settle.reject(new Error(typeof payload?.error === 'string' && payload.error ? payload.error : kSignInDidNotFinish));
  });
  pendingWait = wait;
  // The outcome may settle (replaced) before anyone awaits it.
  outcome.catch(() => {});

  const address = await invoke<string>('auth_browser_start', { email });
  await openAddress(String(address));
  return outcome;
}

export async function signInWithBrowser(email: string | null): Promise<void> {
  useAuthStore.setState({ browser: true, error: null });
  let user: SessionUser;
  try {
    user = await waitForBrowserSignIn(email);
  } catch (err) {
    if (err instanceof SignInReplaced) throw err;
    const text = errorText(err, kSignInDidNotFinish);
    useAuthStore.setState({ error: text, browser: false });
    throw new Error(text, { cause: err });
  }
  if (claimLocalOwner(user.id)) resetSelection();
  useAuthStore.setState({ browser: false, arriving: user });
  await new Promise((r) => setTimeout(r, kArrivingMs));
  useAuthStore.setState({ user, isAuthenticated: true, arriving: null, loading: false });
}

export function cancelBrowser(): void {
  endPendingWait();
  void invoke('auth_browser_cancel').catch(() => {});
  useAuthStore.setState({ browser: false });
}

export function clearError(): void {
  useAuthStore.setState({ error: null });
}

/** The store by the name the rest of the interface uses, with its operations. */
export const AuthStore = Object.assign(useAuthStore, { signInWithBrowser, cancelBrowser, signOut, clearError });
