// Stand-in for the settings screen: the theme picker and the account buttons.
import { useRef } from 'react';
import { useAutoHeight } from '../fitting/useAutoHeight';
import { useAuthStore } from '../stores/auth';
import { ThemePicker } from '../theme/ThemePicker';

export interface SettingsScreenProps {
  onClose: () => void;
  onSignOut: () => void;
  onQuit: () => void;
}

export function SettingsScreen({ onClose, onSignOut, onQuit }: SettingsScreenProps) {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  const email = useAuthStore((s) => s.user?.email ?? '');
  return (
    <div ref={root} className="tlv2 tl-rise" data-screen="settings">
      <header className="tl-row">
        <div>
          <p className="tl-kicker">● Trellion · Desktop</p>
          <h1 className="tl-title">Settings</h1>
        </div>
        <button type="button" className="tl-icon-button" title="Close settings" aria-label="Close settings" onClick={onClose}>
          ×
        </button>
      </header>
      <section className="tl-section">
        <h2 className="tl-section-title">Appearance</h2>
        <div className="tl-panel" data-hud="panel">
          <p className="tl-kicker">Theme</p>
          <ThemePicker />
        </div>
      </section>
      <section className="tl-section">
        <h2 className="tl-section-title">Account</h2>
        <button type="button" className="tl-button tl-button-row" onClick={onSignOut}>
          <span>Sign out</span>
          <span className="tl-muted">{email}</span>
        </button>
        <button type="button" className="tl-button tl-button-row" onClick={onQuit}>
          <span>Quit Trellion</span>
          <span className="tl-muted">⌘Q</span>
        </button>
      </section>
    </div>
  );
}
