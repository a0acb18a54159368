// The recording notice's panel: asked before the first timer, answered yes or no.
import { CloseButton, Dialog } from './Dialog';
import { PrivacyLink, RecordedLists } from './RecordedLists';

export default function RecordingNoticePanel({ answer }: { answer: (yes: boolean) => void }) {
  const open = answer;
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
      <RecordedLists scrolls />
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
