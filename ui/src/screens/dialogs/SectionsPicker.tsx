// The section question: which part of a task divided into sections the timer runs on.
import { Check } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { hm, pad2 } from '../format';
import { loadSections, type Section, type SectionRecord } from '../../service/timer';
import type { SectionQuestion } from '../../stores/sectionPrompt';
import { comeForwardForSection } from './comeForward';
import { Dialog } from './Dialog';
import { keyHint, pointsText, sortSections, typeableNumbers } from './sections';

type Load = { state: 'loading' } | { state: 'failed'; message: string } | { state: 'ready'; sections: SectionRecord[] };

interface Props {
  question: SectionQuestion;
  answer: (s: Section | null) => void;
}

const kChecklistMarks = 8;

export default function SectionsPickerPanel({ question, answer }: Props) {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [pick, setPick] = useState<string | null>(null);
  const loads = useRef(0);
  const panel = useRef<HTMLDivElement>(null);
  const startButton = useRef<HTMLButtonElement>(null);
  const rows = useRef(new Map<string, HTMLInputElement>());

  const ready = useCallback((list: SectionRecord[]) => {
    const sorted = sortSections(list);
    setLoad({ state: 'ready', sections: sorted });
    setPick(sorted.find((s) => !s.done)?.id ?? null);
  }, []);

  const fetchSections = useCallback(
    (q: SectionQuestion) => {
      const n = ++loads.current;
      setLoad({ state: 'loading' });
      loadSections(q.workspaceId, q.projectId, q.taskId).then(
        (d) => n === loads.current && ready(d.sections),
        (err: unknown) =>
          n === loads.current &&
          setLoad({
            state: 'failed',
            message: err instanceof Error && err.message ? `Couldn't load the sections: ${err.message}` : "Couldn't load the sections.",
          }),
      );
    },
    [ready],
  );

  // A new question: forget the previous pick, take the given list or load it, and come forward.
  useEffect(() => {
    setPick(null);
    if (question.sections) ready(question.sections);
    else fetchSections(question);
    // The question may come from the tray while the window is hidden.
    void comeForwardForSection(question.taskId);
  }, [question, fetchSections, ready]);

  const sections = load.state === 'ready' ? load.sections : [];
  const open = sections.filter((s) => !s.done);
  const picked = sections.find((s) => s.id === pick) ?? null;
  const pickedIndex = picked ? sections.indexOf(picked) : -1;
  const typeable = typeableNumbers(sections);
  const firstOpen = sections.findIndex((s) => !s.done);

  const answerPick = () => picked && answer({ id: picked.id, name: picked.name });

  useEffect(() => {
    if (load.state === 'ready' && open.length > 0) startButton.current?.focus();
    else panel.current?.focus();
    // Move the focus when the list arrives, not on every pick.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [question, load.state]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey || e.altKey) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.isContentEditable || t.tagName === 'TEXTAREA' || t.getAttribute('role') === 'listbox' ||
        (t.tagName === 'INPUT' && (t as HTMLInputElement).type !== 'radio'))) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        answer(null);
      } else if (e.key === 'Enter') {
        if (t?.tagName === 'BUTTON') return;
        if (picked) {
          e.preventDefault();
          answerPick();
        }
      } else if (/^[1-9]$/.test(e.key)) {
        const n = Number(e.key);
        if (!typeable.includes(n)) return;
        const s = sections[n - 1]!;
        setPick(s.id);
        rows.current.get(s.id)?.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  const done = sections.filter((s) => s.done).length;
  const hint = keyHint(typeable);

  return (
    <Dialog label="Which section now?" onClose={() => answer(null)} className="tl-sections" initialFocus={panel}>
      <div ref={panel} tabIndex={-1} className="tl-sections-body">
        <header className="tl-sections-head">
          <p className="tl-kicker">
            <span className="tl-code">{question.taskId}</span>
            {load.state === 'ready' && sections.length > 0 && (
              <span>
                {' '}
                {sections.length} sections · {done} done
              </span>
            )}
          </p>
          <h2 className="tl-dialog-title">
            Which section <b>now?</b>
          </h2>
          <p className="tl-dialog-text">This task is timed section by section. Pick the one you're on.</p>
          {sections.length > 0 && (
            <div className="tl-sections-rail" aria-hidden="true">
              {sections.map((s) => (
                <span key={s.id} data-done={s.done || undefined} data-picked={s.id === pick || undefined} />
              ))}
            </div>
          )}
        </header>

        {load.state === 'loading' && (
          <div className="tl-sections-loading" aria-label="Loading sections" role="status">
            {['78%', '52%', '66%'].map((w) => (
              <span key={w} className="tl-placeholder" style={{ width: w }} />
            ))}
          </div>
        )}
        {load.state === 'failed' && <p className="tl-alert" role="alert">{load.message}</p>}
        {load.state === 'ready' && open.length === 0 && (
          <p className="tl-muted tl-sections-none">
            {sections.length === 0
              ? 'No sections to time just now. Try again in a moment.'
              : 'Every section is done. Open one again on the task to time it.'}
          </p>
        )}
        {load.state === 'ready' && sections.length > 0 && (
          <div className="tl-sections-list tl-sections-anim" role="radiogroup" aria-label="Section to time">
            {sections.map((s, i) => {
              const lit = firstOpen === -1 || i < firstOpen;
              const mine = (s.mySeconds ?? 0) > 0;
              const list = s.checklist && s.checklist.total > 0 ? s.checklist : null;
              const pts = pointsText(s.points);
              return (
                <label key={s.id} className="tl-section-row" data-done={s.done || undefined} data-lit={lit || undefined} data-picked={s.id === pick || undefined}>
                  <span className="tl-section-num">{pad2(i + 1)}</span>
                  {s.done ? (
                    <Check className="tl-section-tick" size={16} aria-label="Done" />
                  ) : null}
                  <input
                    ref={(el) => {
                      if (el) rows.current.set(s.id, el);
                      else rows.current.delete(s.id);
                    }}
                    type="radio"
                    name="tl-section"
                    value={s.id}
                    checked={s.id === pick}
                    disabled={s.done}
                    hidden={s.done}
                    onChange={() => setPick(s.id)}
                  />
                  <span className="tl-section-main">
                    <span className="tl-section-name">{s.name}</span>
                    <span className="tl-section-facts">
                      {pts && <span>{pts}</span>}
                      {mine && <span title="Your time on it">{hm(s.mySeconds!)}</span>}
                      {list && (
                        <span className="tl-checklist" title={`${list.done} of ${list.total} ticked`}>
                          {list.total <= kChecklistMarks ? (
                            <span className="tl-checklist-marks" aria-hidden="true">
                              {Array.from({ length: list.total }, (_, k) => (
                                <i key={k} data-on={k < list.done || undefined} />
                              ))}
                            </span>
                          ) : (
                            <span className="tl-checklist-bar" aria-hidden="true">
                              <i style={{ width: `${Math.round((100 * list.done) / list.total)}%` }} />
                            </span>
                          )}
                          {list.done}/{list.total}
                        </span>
                      )}
                      {!pts && !mine && !list && !s.done && <span>not started</span>}
                    </span>
                  </span>
                  {s.done && <span className="tl-tag">Done</span>}
                  {!s.done && s.running && (
                    <span className="tl-tag" data-live title="A timer runs on it">
                      Live
                    </span>
                  )}
                </label>
              );
            })}
          </div>
        )}
        {load.state === 'ready' && hint && (
          <p className="tl-keyhint">
            <kbd>{hint.slice(0, -' pick'.length)}</kbd> pick · <kbd>↵</kbd> start · <kbd>esc</kbd> later
          </p>
        )}
        <footer className="tl-dialog-actions">
          <button type="button" className="tl-button" data-variant="ghost" onClick={() => answer(null)}>
            Not now
          </button>
          {load.state === 'failed' ? (
            <button type="button" className="tl-plate tl-plate-sm" onClick={() => fetchSections(question)}>
              Try again
            </button>
          ) : (
            <button ref={startButton} type="button" className="tl-plate tl-plate-sm" disabled={!picked} onClick={answerPick}>
              {picked ? `Start ${pad2(pickedIndex + 1)}` : 'Start'}
            </button>
          )}
        </footer>
      </div>
    </Dialog>
  );
}
