// Settings: theme, reminders, what is recorded, about and updates, account and local data.
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { appVersion, invoke, invokeQuietly } from '../../bridge/native';
import { useAutoHeight } from '../../fitting/useAutoHeight';
import { useAuthStore } from '../../stores/auth';
import { useTimerStore } from '../../stores/timer';
import { ThemePicker } from '../../theme/ThemePicker';
import { useToast } from '../../ui/Toast';
import { PrivacyLink, RecordedLists } from '../dialogs/RecordedLists';
import { quitKeys } from '../format';
import { useUpdates } from '../updates/scheduler';
import { clearLocalDataButton } from './clearLocalData';
import { reminderOn, setReminder } from './reminder';

export interface SettingsScreenProps {
  onClose: () => void;
  onSignOut: () => void;
  onQuit: () => void;
}

export default function SettingsView({ onClose, onSignOut, onQuit }: SettingsScreenProps) {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  const toast = useToast();
  const email = useAuthStore((s) => s.user?.email ?? '');
  const [version, setVersion] = useState<string | null>(null);
  const [platform, setPlatform] = useState<string | null>(null);
  const [reminder, setReminderState] = useState(reminderOn);
  const [showLists, setShowLists] = useState(false);
  const [foundNone, setFoundNone] = useState(false);
  const [armed, setArmed] = useState(false);
  const [clearButton] = useState(() =>
    clearLocalDataButton({
      isRunning: () => useTimerStore.getState().running,
      clear: () => invoke('clear_local_data'),
      show: toast.show,
      onArmed: setArmed,
    }),
  );
  useEffect(() => () => clearButton.dispose(), [clearButton]);
  const updates = useUpdates();

  useEffect(() => {
    appVersion().then(setVersion, () => {});
    invoke<string>('get_platform').then(setPlatform, () => {});
  }, []);

  const checkNow = async () => {
    const answer = await updates.checkNow();
    setFoundNone(answer === 'none');
    if (answer === 'error') toast.show("Couldn't reach the update server", 'error');
  };

  const held = updates.held;
  const versionText = version ? ` v${version}` : '';

  return (
    <div ref={root} className="tlv2 tl-rise tl-settings" data-screen="settings">
      <header className="tl-row">
        <div>
          <p className="tl-kicker">
            <span className="tl-dot">●</span> Trellion · Desktop
          </p>
          <h1 className="tl-title">Settings</h1>
        </div>
        <button type="button" className="tl-icon-button" title="Close settings" aria-label="Close settings" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>

      <section className="tl-section" aria-labelledby="tl-set-appearance">
        <h2 className="tl-section-title" id="tl-set-appearance">Appearance</h2>
        <div className="tl-panel" data-hud="panel">
          <p className="tl-kicker">Theme</p>
          <ThemePicker />
        </div>
      </section>

      <section className="tl-section" aria-labelledby="tl-set-reminders">
        <h2 className="tl-section-title" id="tl-set-reminders">Reminders</h2>
        <label className="tl-switch-row" data-hud="panel">
          <span className="tl-switch-text">
            <span className="tl-switch-title">Remind me to start a timer</span>
            <span className="tl-muted tl-small">
              After a few minutes of work with no timer running. While it is stopped, Trellion only notices that the keyboard or mouse
              is in use.
            </span>
          </span>
          <input
            type="checkbox"
            role="switch"
            className="tl-switch"
            checked={reminder}
            onChange={(e) => {
              setReminderState(e.target.checked);
              setReminder(e.target.checked);
            }}
          />
        </label>
      </section>

      <section className="tl-section" aria-labelledby="tl-set-records">
        <h2 className="tl-section-title" id="tl-set-records">What Trellion records</h2>
        <div className="tl-panel" data-hud="panel">
          <PrivacyLink />
          <div className="tl-collapse-head">
            <span>Apps, window titles and sites, only while your timer runs</span>
            <button type="button" className="tl-button" data-variant="ghost" data-size="sm" aria-expanded={showLists} onClick={() => setShowLists((v) => !v)}>
              {showLists ? 'Hide' : 'Show'}
              {showLists ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
            </button>
          </div>
          {showLists && <RecordedLists />}
        </div>
      </section>

      <section className="tl-section" aria-labelledby="tl-set-about">
        <h2 className="tl-section-title" id="tl-set-about">About</h2>
        <div className="tl-panel tl-about" data-hud="panel">
          <div className="tl-about-row">
            <span className="tl-about-name">Trellion{versionText}</span>
            {held ? <span className="tl-tag" data-hot>v{held.version} available</span> : foundNone ? <span className="tl-tag">Latest</span> : null}
          </div>
          <div className="tl-about-row">
            <span className="tl-muted tl-small">See what changed in each update</span>
            <button type="button" className="tl-button" data-variant="outline" data-size="sm" onClick={() => invokeQuietly('open_changelog')}>
              Update logs
            </button>
          </div>
          <hr className="tl-rule" />
          <p className="tl-kicker">Software update</p>
          <p className="tl-small">
            {held
              ? `Version ${held.version} is ready to install`
              : foundNone
                ? "Checked just now — you're on the latest version"
                : "You're on the latest version we know about"}
          </p>
          {held ? (
            <button type="button" className="tl-button" disabled={updates.installing} onClick={() => void updates.installAndRelaunch()}>
              {updates.installing ? (
                <>
                  <span className="tl-spinner" aria-hidden="true" /> Installing…
                </>
              ) : (
                `Install v${held.version}`
              )}
            </button>
          ) : (
            <button type="button" className="tl-button" data-variant="outline" disabled={updates.checking} onClick={() => void checkNow()}>
              {updates.checking ? (
                <>
                  <span className="tl-spinner" aria-hidden="true" /> Checking…
                </>
              ) : foundNone ? (
                'Up to date ✓'
              ) : (
                'Check for updates'
              )}
            </button>
          )}
        </div>
      </section>

      <section className="tl-section" aria-labelledby="tl-set-account">
        <h2 className="tl-section-title" id="tl-set-account">Account</h2>
        <button type="button" className="tl-button tl-button-row" onClick={onSignOut}>
          <span>Sign out</span>
          <span className="tl-muted">{email}</span>
        </button>
        <button type="button" className="tl-button tl-button-row" onClick={onQuit}>
          <span>Quit Trellion</span>
          <kbd className="tl-muted">{quitKeys(platform)}</kbd>
        </button>
      </section>

      <section className="tl-section" aria-labelledby="tl-set-data">
        <h2 className="tl-section-title" id="tl-set-data">Data</h2>
        <button type="button" className="tl-button tl-button-row" data-armed={armed || undefined} onClick={() => void clearButton.press()}>
          <span>{armed ? 'Press again to erase unsent activity' : 'Clear local data'}</span>
        </button>
      </section>

      <footer className="tl-foot">
        <span>Trellion{versionText}</span>
      </footer>
    </div>
  );
}
