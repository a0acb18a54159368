import { useState } from 'react';
import { invoke } from '../bridge/native';
import { signOut } from '../stores/auth';
import { SettingsScreen } from '../screens/SettingsScreen';
import { TimerScreen } from '../screens/TimerScreen';
import { useToast } from '../ui/Toast';
import { ShellEffects } from './ShellEffects';
import { stopRunningTimer } from './stopRunningTimer';

export type ShellScreen = 'timer' | 'settings';

export const kTimerMayRun = 'Your timer could not be stopped and may still be running in Trellion.';

export function SignedInShell() {
  const [screen, setScreen] = useState<ShellScreen>('timer');
  const toast = useToast();

  const onSignOut = async () => {
    // A stop that fails here leaves the store running, so sign-out tries the service once more and tells.
    await stopRunningTimer();
    let result;
    try {
      result = await signOut();
    } catch (err) {
      // The session could not be forgotten: the user stays signed in on this screen.
      console.warn('[Auth] Sign-out did not finish:', err);
      toast.show('Sign-out did not finish. Try again.', 'error');
      return;
    }
    toast.show('Signed out. Come back soon.', 'info', 'sad');
    if (result.timerMayRun) toast.show(kTimerMayRun, 'warning');
  };
  const onQuit = async () => {
    // The native quit sequence records a session it still tracks: end it and write the ledger first,
    // so the same session is never counted twice.
    const stop = await stopRunningTimer();
    await stop.settled;
    await invoke('quit_app').catch(() => {});
  };

  // The key remounts ShellEffects with each screen, so its start and end run on every switch.
  return screen === 'timer' ? (
    <div key="timer" className="tl-shell">
      <ShellEffects />
      <TimerScreen onOpenSettings={() => setScreen('settings')} />
    </div>
  ) : (
    <div key="settings" className="tl-shell">
      <ShellEffects />
      <SettingsScreen onClose={() => setScreen('timer')} onSignOut={onSignOut} onQuit={onQuit} />
    </div>
  );
}
