import { useState } from 'react';
import { invoke } from '../bridge/native';
import { signOut } from '../stores/auth';
import { SettingsScreen } from '../screens/SettingsScreen';
import { TimerScreen } from '../screens/TimerScreen';
import { useToast } from '../ui/Toast';
import { ShellEffects } from './ShellEffects';
import { stopRunningTimer } from './stopRunningTimer';

export type ShellScreen = 'timer' | 'settings';

export function SignedInShell() {
  const [screen, setScreen] = useState<ShellScreen>('timer');
  const toast = useToast();

  const onSignOut = async () => {
    await stopRunningTimer();
    try {
      await signOut();
    } catch (err) {
      // The session could not be forgotten: the user stays signed in on this screen.
      console.warn('[Auth] Sign-out did not finish:', err);
      return;
    }
    toast.show('Signed out. Come back soon.', 'info', 'sad');
  };
  const onQuit = async () => {
    await stopRunningTimer();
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
