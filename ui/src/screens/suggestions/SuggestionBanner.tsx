// The offered task, on the timer screen.
import { X } from 'lucide-react';
import { useSuggestionStore, type Suggestion } from './store';

export function SuggestionBanner({ onAccept }: { onAccept: (s: Suggestion) => void }) {
  const suggestion = useSuggestionStore((s) => s.suggestion);
  const dismiss = useSuggestionStore((s) => s.dismiss);
  if (!suggestion) return null;
  const text = `${suggestion.task.id} · ${suggestion.task.title}`;
  return (
    <div className="tl-suggestion tl-rise" role="status">
      <div className="tl-suggestion-text">
        <p className="tl-kicker">{suggestion.kind === 'switch' ? 'Looks like you moved on to' : 'On your screen'}</p>
        <p className="tl-suggestion-task" title={text}>
          {text}
        </p>
      </div>
      <button type="button" className="tl-button" data-size="sm" onClick={() => onAccept(suggestion)}>
        {suggestion.kind === 'switch' ? 'Switch' : 'Start'}
      </button>
      <button type="button" className="tl-dialog-close" aria-label="Not now" title="Not now" onClick={dismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
