import { useAuthStore } from '../stores/auth';
import { SignInScreen } from '../screens/SignInScreen';
import { Spinner } from '../ui/Spinner';
import { SignedInShell } from './SignedInShell';

export function AuthGate() {
  const loading = useAuthStore((s) => s.loading);
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  if (loading) {
    return (
      <div className="tl-loading" data-screen="loading">
        <Spinner />
        <p>Loading…</p>
      </div>
    );
  }
  return signedIn ? <SignedInShell /> : <SignInScreen />;
}
