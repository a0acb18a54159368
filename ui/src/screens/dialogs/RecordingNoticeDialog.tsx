// The recording notice: asked before the first timer, answered yes or no.
import { useEffect, useState } from 'react';
import { registerNoticeAsker } from '../flow';
import { CloseButton, Dialog } from './Dialog';
import { PrivacyLink, RecordedLists } from './RecordedLists';

export default function RecordingNoticeDialog() {
  const [open, setOpen] = useState<((yes: boolean) => void) | null>(null);

  useEffect(() => {
    let pending: ((yes: boolean) => void) | null = null;
    const unregister = registerNoticeAsker(
      () =>
        new Promise<boolean>((resolve) => {
          // A second question answers the first with no.
          pending?.(false);
          const answer = (yes: boolean) => {
            if (pending !== answer) return;
            pending = null;
            setOpen(null);
            resolve(yes);
          };
          pending = answer;
          setOpen(() => answer);
        }),
    );
    return () => {
      unregister();
      pending?.(false);
    };
  }, []);

  if (!open) return null;
  return (
    <Dialog label="Before the clock starts" onClose={() => open(false)} className="tl-notice">
      <header className="tl-dialog-head">
        <h2 className="tl-dialog-title">Before the clock starts</h2>
        <CloseButton onClick={() => open(false)} />
      </header>
      <p className="tl-dialog-text">
        While your timer is running, and only then, Trellion notes what you are working in so your time can be shown by app,
        file and page.
      </p>
      <RecordedLists />
      <div className="tl-dialog-actions">
        <PrivacyLink />
        <button type="button" className="tl-button" data-variant="ghost" onClick={() => open(false)}>
          Not now
        </button>
        <button type="button" className="tl-plate tl-plate-sm" onClick={() => open(true)}>
          Start the timer
        </button>
      </div>
    </Dialog>
  );
}
