// Back after an idle auto-stop: was the time away work, and carry on with the task?
import { useEffect, useRef, useState } from 'react';
import { localDate } from '../../local/dates';
import { moodKey } from '../../local/keys';
import { readKey } from '../../local/storage';
import { useSelectionStore } from '../../stores/selection';
import { addKeptIdleTime } from '../../local/ledger';
import { backFromIdleContext } from '../../stores/stopAndRecord';
import { startErrorText, startTimer, taskLabel, useTimerStore, type Section } from '../../stores/timer';
import { useToast } from '../../ui/Toast';
import { Spinner } from '../../ui/Spinner';
import { hm } from '../format';
import { Dialog } from './Dialog';
import { idleChoices, kMaxKeptSec, keepIdleTime, noteCounts, type Notice } from './idle';

interface CarryOn {
  workspaceId: string;
  projectId: string;
  task: { id: string; code?: string; title?: string };
  section: Section | null;
}

/** The remembered task, when it is whole, belongs to this stop and today's mood is recorded. */
function usableContext(notice: Notice): CarryOn | null {
  const ctx = backFromIdleContext();
  const mood = readKey(moodKey(localDate())) ?? '';
  if (!ctx || !ctx.workspaceId || !ctx.project || !ctx.task || mood === '') return null;
  if (ctx.workspaceId !== notice.workspaceId || (ctx.sessionId !== null && ctx.sessionId !== notice.sessionId)) return null;
  return { workspaceId: ctx.workspaceId, projectId: ctx.project.id, task: ctx.task, section: ctx.section };
}

export default function BackFromIdlePanel({ notice, onDone }: { notice: Notice; onDone: () => void }) {
  const [context] = useState<CarryOn | null>(() => usableContext(notice));
  const [carryOn, setCarryOn] = useState(context !== null);
  const [view, setView] = useState<'ask' | 'count'>('ask');
  const [note, setNote] = useState('');
  const [choice, setChoice] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const toast = useToast();
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (view === 'count') field.current?.focus();
  }, [view]);

  const choices = idleChoices(notice.awaySeconds);
  const trimmed = note.trim();
  const canCount = choice !== null && noteCounts(note) && !busy;

  const carryOnNow = async () => {
    if (!carryOn || !context || useTimerStore.getState().running) return;
    try {
      await startTimer(context.workspaceId, context.projectId, context.task.id, context.section?.id ?? null);
      const sel = useSelectionStore.getState();
      if (sel.selectedWorkspace?.id !== context.workspaceId) sel.selectWorkspace({ id: context.workspaceId });
      if (useSelectionStore.getState().selectedProject?.id !== context.projectId) useSelectionStore.getState().selectProject({ id: context.projectId });
      useSelectionStore.getState().selectTask(context.task);
    } catch (err) {
      const text = startErrorText(err);
      if (text) toast.show(text, 'error');
    }
  };

  const finish = async (counted: boolean) => {
    if (counted) {
      if (!canCount) return;
      setBusy(true);
      setError(null);
      try {
        const kept = await keepIdleTime(notice.workspaceId, notice.sessionId, choice!, trimmed);
        addKeptIdleTime(kept.keptSeconds, kept.endedAt);
        toast.show(`Counted ${hm(kept.keptSeconds)} as work`, 'success');
      } catch (err) {
        setError(err instanceof Error && err.message ? err.message : 'Something went wrong.');
        setBusy(false);
        return;
      }
      setBusy(false);
    }
    onDone();
    await carryOnNow();
  };

  return (
    <Dialog label="Welcome back" rule="explicit" onClose={() => {}} className="tl-idle" initialFocus={view === 'count' ? field : undefined}>
      {view === 'ask' ? (
        <>
          <h2 className="tl-dialog-title">Welcome back. You were away {hm(notice.awaySeconds)}.</h2>
          <p className="tl-dialog-text">
            The timer stopped after ten idle minutes. Was that time work, like a meeting or a call, or a break?
            {choices.length === 0 && ' Under a minute away: there is nothing to count.'}
          </p>
          {context && (
            <label className="tl-check">
              <input type="checkbox" checked={carryOn} onChange={(e) => setCarryOn(e.target.checked)} />
              <span>Carry on with {taskLabel(context.task.code || context.task.id, context.section)}</span>
            </label>
          )}
          <div className="tl-dialog-actions">
            <button type="button" className="tl-button" data-variant="outline" onClick={() => void finish(false)}>
              It was a break
            </button>
            <button type="button" className="tl-plate tl-plate-sm" disabled={choices.length === 0} onClick={() => setView('count')}>
              It was work
            </button>
          </div>
        </>
      ) : (
        <form
          className="tl-idle-count"
          onSubmit={(e) => {
            e.preventDefault();
            void finish(true);
          }}
        >
          <label className="tl-field-label" htmlFor="tl-idle-note">What was it?</label>
          <input
            id="tl-idle-note"
            ref={field}
            className="tl-input"
            maxLength={200}
            placeholder="e.g. Sprint planning call"
            value={note}
            onChange={(e) => setNote(e.target.value)}
          />
          {trimmed !== '' && trimmed.length < 3 && <p className="tl-alert tl-small">At least 3 characters.</p>}
          <p className="tl-field-label" id="tl-idle-amount">How much was work?</p>
          <div className="tl-idle-choices" role="radiogroup" aria-labelledby="tl-idle-amount">
            {choices.map((c) => (
              <label key={c} className="tl-chip" data-checked={choice === c || undefined}>
                <input type="radio" name="tl-idle-choice" checked={choice === c} onChange={() => setChoice(c)} />
                {hm(c)}
              </label>
            ))}
          </div>
          {notice.awaySeconds > kMaxKeptSec && <p className="tl-muted tl-small">At most 2 hours can be counted as work.</p>}
          <p className="tl-muted tl-small">Shown as added after an idle stop, with your note.</p>
          {error && <p className="tl-alert" role="alert">Couldn't count that time: {error}</p>}
          <div className="tl-dialog-actions">
            <button type="button" className="tl-button" data-variant="ghost" onClick={() => setView('ask')}>
              Back
            </button>
            <button type="submit" className="tl-plate tl-plate-sm" disabled={!canCount}>
              {busy ? <Spinner label="Counting" /> : choice === null ? 'Count as work' : `Count ${hm(choice)}`}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
