// "Stop this session?": the running task, the session's time and a note kept with it.
import { useRef, useState } from 'react';
import { clock } from '../format';
import { CloseButton, Dialog } from './Dialog';
import { TaskIcon } from '../timer/icons';

export interface StopDialogProps {
  task: { title: string; icon?: string | null } | null;
  section: { name: string } | null;
  path: string;
  elapsed: number;
  projectColor?: string | null;
  stopping: boolean;
  onStop: (note: string) => void;
  onClose: () => void;
}

export default function StopDialog({ task, section, path, elapsed, projectColor, stopping, onStop, onClose }: StopDialogProps) {
  const [note, setNote] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);
  return (
    <Dialog label="Stop this session?" busy={stopping} onClose={onClose} initialFocus={field}>
      <header className="tl-dialog-head">
        <h2 className="tl-dialog-title">Stop this session?</h2>
        <CloseButton onClick={onClose} disabled={stopping} />
      </header>
      <div className="tl-stop-card" data-hud="panel">
        <TaskIcon icon={task?.icon} color={projectColor} size={36} />
        <div className="tl-stop-task">
          <p className="tl-stop-title">
            {task?.title ?? '—'}
            {section && <span className="tl-muted"> › {section.name}</span>}
          </p>
          <p className="tl-muted tl-small">{path}</p>
        </div>
        <div className="tl-stop-time">
          <span className="tl-kicker">This session</span>
          <span className="tl-figure">{clock(elapsed)}</span>
        </div>
      </div>
      <textarea
        ref={field}
        className="tlv2-textarea"
        rows={3}
        value={note}
        aria-label="Note"
        placeholder="What did you work on? (optional) — kept with this session"
        onChange={(e) => setNote(e.target.value)}
      />
      <div className="tl-dialog-actions tl-dialog-actions-stack">
        <button type="button" className="tl-plate" data-stop disabled={stopping} onClick={() => onStop(note.trim())}>
          {stopping ? (
            <>
              <span className="tl-spinner" aria-hidden="true" /> Stopping…
            </>
          ) : (
            'Stop & submit session'
          )}
        </button>
        <button type="button" className="tl-button" data-variant="ghost" disabled={stopping} onClick={onClose}>
          Cancel — keep tracking
        </button>
      </div>
    </Dialog>
  );
}
