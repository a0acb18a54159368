// A plain timer screen: choose workspace, project and task, start, stop with a note, and today's time.
import { useRef, useState } from 'react';
import { useAutoHeight } from '../fitting/useAutoHeight';
import { readLedger, todayPartSeconds } from '../local/ledger';
import { useProjects, useTasks, useWorkspaces } from '../service/loaders';
import { useAuthStore } from '../stores/auth';
import { useSelectionStore } from '../stores/selection';
import { stopAndRecord } from '../stores/stopAndRecord';
import { startErrorText, taskLabel, useTimerStore } from '../stores/timer';
import { useToast } from '../ui/Toast';

const pad2 = (n: number) => String(n).padStart(2, '0');
export const clockText = (s: number) => `${Math.floor(s / 3600)}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
export const hoursText = (s: number) => `${Math.floor(s / 3600)}h ${pad2(Math.floor((s % 3600) / 60))}m`;

function StopDialog({ onClose }: { onClose: () => void }) {
  const toast = useToast();
  const [note, setNote] = useState('');
  const [stopping, setStopping] = useState(false);
  const submit = async () => {
    const { selectedWorkspace, selectedProject } = useSelectionStore.getState();
    const timer = useTimerStore.getState();
    const w = timer.workspaceId ?? selectedWorkspace?.id;
    const p = timer.projectId ?? selectedProject?.id;
    if (!w || !p) return onClose();
    setStopping(true);
    try {
      await stopAndRecord(w, p, note.trim());
      onClose();
      toast.show('Timer stopped', 'success');
    } catch (err) {
      toast.show(err instanceof Error && err.message ? err.message : 'Failed to stop timer', 'error');
    } finally {
      setStopping(false);
    }
  };
  return (
    <div className="tl-backdrop" style={kBackdrop} onClick={() => !stopping && onClose()}>
      <div className="tl-dialog" style={kPanel} role="dialog" aria-label="Stop this session?" onClick={(e) => e.stopPropagation()}>
        <h2 className="tl-title">Stop this session?</h2>
        <textarea
          className="tl-input"
          rows={3}
          autoFocus
          placeholder="What did you work on? (optional) — kept with this session"
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
        <button type="button" className="tl-button" disabled={stopping} onClick={() => void submit()}>
          {stopping ? 'Stopping…' : 'Stop & submit session'}
        </button>
        <button type="button" className="tl-button" data-variant="ghost" onClick={() => !stopping && onClose()}>
          Cancel — keep tracking
        </button>
      </div>
    </div>
  );
}

const kBackdrop = { position: 'fixed', inset: 0, background: 'rgba(0, 0, 0, 0.45)', display: 'grid', placeItems: 'center', zIndex: 50 } as const;
const kPanel = { background: 'var(--background, #fff)', borderRadius: 12, padding: 16, maxWidth: 360, display: 'grid', gap: 10 } as const;

export function TimerScreen({ onOpenSettings }: { onOpenSettings: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  const toast = useToast();
  const user = useAuthStore((s) => s.user);
  const { selectedWorkspace, selectedProject, selectedTask, selectWorkspace, selectProject, selectTask } = useSelectionStore();
  const { running, elapsed, loading, section } = useTimerStore();
  const workspaces = useWorkspaces();
  const projects = useProjects(selectedWorkspace?.id);
  const tasks = useTasks(selectedWorkspace?.id, selectedProject?.id);
  const [stopOpen, setStopOpen] = useState(false);
  const first = (user?.name ?? '').trim().split(/\s+/)[0] || 'there';
  const today = readLedger().totalSec + (running ? todayPartSeconds(elapsed, 0) : 0);

  const start = async () => {
    if (!selectedWorkspace || !selectedProject || !selectedTask) {
      toast.show('Choose a project and task first', 'warning');
      return;
    }
    try {
      await useTimerStore.getState().startTimer(selectedWorkspace.id, selectedProject.id, selectedTask.id);
      toast.show('Timer started', 'success');
    } catch (err) {
      const text = startErrorText(err);
      if (text) toast.show(text, 'error');
    }
  };

  return (
    <div ref={root} className="tlv2 tl-rise" data-screen="timer">
      <header className="tl-row">
        <div>
          <h1 className="tl-title">Hello, {first}</h1>
          <p className="tl-muted">{user?.email ?? ''}</p>
        </div>
      </header>
      <section className="tl-panel" data-hud="panel" aria-label="Task to time">
        <label className="tl-label">
          Workspace
          <select
            className="tl-input"
            aria-label="Workspace"
            disabled={running}
            value={selectedWorkspace?.id ?? ''}
            onChange={(e) => {
              const w = workspaces.data?.find((x) => x.id === e.target.value);
              if (w) selectWorkspace(w);
            }}
          >
            <option value="">{workspaces.isPending ? 'Loading…' : 'Pick a workspace'}</option>
            {workspaces.data?.map((w) => (
              <option key={w.id} value={w.id}>
                {w.name}
              </option>
            ))}
          </select>
        </label>
        <label className="tl-label">
          Project
          <select
            className="tl-input"
            aria-label="Project"
            disabled={running || !selectedWorkspace}
            value={selectedProject?.id ?? ''}
            onChange={(e) => {
              const p = projects.data?.find((x) => x.id === e.target.value);
              if (p) selectProject(p);
            }}
          >
            <option value="">Choose a project</option>
            {projects.data?.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label className="tl-label">
          Task
          <select
            className="tl-input"
            aria-label="Task"
            disabled={running || !selectedProject}
            value={selectedTask?.id ?? ''}
            onChange={(e) => {
              const t = tasks.data?.find((x) => x.id === e.target.value);
              if (t) selectTask(t);
            }}
          >
            <option value="">Choose a task</option>
            {tasks.data?.map((t) => (
              <option key={t.id} value={t.id}>
                {t.code} {t.title}
              </option>
            ))}
          </select>
        </label>
      </section>
      <section className="tl-panel" data-hud="panel" aria-label="Timer">
        <p className="tl-kicker" data-testid="timer-state">
          {running ? 'Tracking' : 'Awaiting'}
          {running && selectedTask ? ` · ${taskLabel(selectedTask.id, section)}` : ''}
        </p>
        <p className="tl-title" data-testid="session-clock">
          {clockText(elapsed)}
        </p>
        <p className="tl-muted">
          Today <span data-testid="today">{hoursText(today)}</span>
        </p>
        {running ? (
          <button type="button" className="tl-plate" data-stop disabled={loading} onClick={() => setStopOpen(true)}>
            Stop timer
          </button>
        ) : (
          <button
            type="button"
            className="tl-plate"
            disabled={loading || !selectedWorkspace || !selectedProject || !selectedTask}
            onClick={() => void start()}
          >
            Start timer
          </button>
        )}
      </section>
      {stopOpen && <StopDialog onClose={() => setStopOpen(false)} />}
      <footer className="tl-foot">
        <button type="button" className="tl-icon-button" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
          ⚙
        </button>
        <span>Trellion</span>
      </footer>
    </div>
  );
}
