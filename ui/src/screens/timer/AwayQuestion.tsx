// The away question: work although marked away, or today a holiday?
import { useRef } from 'react';
import { Dialog } from '../dialogs/Dialog';

export default function AwayQuestion({ question, onAnswer }: { question: string; onAnswer: (yes: boolean) => void }) {
  const yes = useRef<HTMLButtonElement>(null);
  return (
    <Dialog label="Working anyway?" onClose={() => onAnswer(false)} initialFocus={yes} className="tl-away">
      <p className="tl-dialog-title tl-away-question">{question}</p>
      <div className="tl-dialog-actions">
        <button type="button" className="tl-button" data-variant="ghost" onClick={() => onAnswer(false)}>
          Not now
        </button>
        <button ref={yes} type="button" className="tl-plate tl-plate-sm" onClick={() => onAnswer(true)}>
          Start anyway
        </button>
      </div>
    </Dialog>
  );
}
