// Offers the held update: one click installs it and restarts the program.
import { Download } from 'lucide-react';
import { useUpdates } from './scheduler';

export function UpdateBanner() {
  const { held, installing, installAndRelaunch } = useUpdates();
  if (!held) return null;
  return (
    <button type="button" className="tl-update-banner" disabled={installing} onClick={() => void installAndRelaunch()}>
      {installing ? <span className="tl-spinner" aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
      <span>{installing ? 'Installing update…' : `Update ${held.version} available — click to restart & install`}</span>
    </button>
  );
}
