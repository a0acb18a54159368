// "How's your day going?": the day's mood with an optional note.
import { useState } from 'react';
import { CloseButton, Dialog } from '../dialogs/Dialog';
import { MoodFace } from './MoodFace';
import { kMoods, moodOf, type Mood } from './moods';

export interface MoodDialogProps {
  initial: string | null;
  onSave: (mood: Mood, note: string) => void;
  onClose: () => void;
}

export default function MoodDialog({ initial, onSave, onClose }: MoodDialogProps) {
  const [mood, setMood] = useState<Mood>(moodOf(initial).value);
  const [note, setNote] = useState('');
  const chosen = moodOf(mood);
  return (
    <Dialog label="How's your day going?" placement="sheet" onClose={onClose} className="tl-mood-dialog">
      <header className="tl-dialog-head">
        <div>
          <h2 className="tl-dialog-title">How's your day going?</h2>
          <p className="tl-muted tl-small">Kept with today. Only you can see it.</p>
        </div>
        <CloseButton onClick={onClose} />
      </header>
      <div className="tl-mood-hero">
        <MoodFace mood={mood} size={72} live className="tl-wobble" />
        <div>
          <p className="tl-mood-label" style={{ color: chosen.color }}>
            {chosen.label}
          </p>
          <p className="tl-muted tl-small">{chosen.hint}</p>
        </div>
      </div>
      <div className="tl-mood-choices" role="radiogroup" aria-label="Mood">
        {kMoods.map((m) => (
          <button
            key={m.value}
            type="button"
            role="radio"
            aria-checked={m.value === mood}
            className="tl-mood-choice"
            data-checked={m.value === mood || undefined}
            onClick={() => setMood(m.value)}
          >
            <MoodFace mood={m.value} size={30} animated={false} />
            <span>{m.label}</span>
          </button>
        ))}
      </div>
      <textarea
        className="tlv2-textarea"
        rows={2}
        aria-label="Note"
        placeholder="Add a note (optional) — what's driving the mood?"
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <button type="button" className="tl-plate" onClick={() => onSave(mood, note.trim())}>
        Save mood
      </button>
    </Dialog>
  );
}
