// The signed-in user. The session check and the answer to a 401 live here; the browser sign-in
// flow of the sign-in screen joins later.
import { create } from 'zustand';
import { invoke } from '../bridge/native';
import { seg, serviceCall, onUnauthorized } from '../service/api';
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

/** Signs out on the service and locally. A failed `forget_session` stops here and keeps the user. */
export async function signOut(): Promise<void> {
  const timer = useTimerStore.getState();
  if (timer.running && timer.workspaceId) {
    await serviceCall(`/workspaces/${seg(timer.workspaceId)}/time/timer/stop`, { method: 'POST', body: {} }).catch(
      () => {},
    );
  }
  clearLocalTimer();
  await invoke('auth_sign_out').catch(() => {});
  await invoke('forget_session');
  clearLocalUserData();
  resetSelection();
  useAuthStore.setState({ user: null, isAuthenticated: false });
}

