// The working screen: who, today's mood and mission, the chosen task, the clock and the start/stop button.
import { Settings } from 'lucide-react';
import { lazy, Suspense, useEffect, useReducer, useRef, useState } from 'react';
import { appVersion } from '../../bridge/native';
import { useAutoHeight } from '../../fitting/useAutoHeight';
import { cacheKeys, serviceCache } from '../../service/cache';
import { useProjects, useTasks, useWorkspaces, type Project, type Task } from '../../service/loaders';
import { useAuthStore } from '../../stores/auth';
import { useSelectionStore } from '../../stores/selection';
import { useToast } from '../../ui/Toast';
import { Spinner } from '../../ui/Spinner';
import { clock, firstWord, greeting, hm } from '../format';
import { readLedger, todayPartSeconds, watchLedger } from '../../local/ledger';
import { saveMoodWhenKnown } from '../../service/mood';
import { stopAndRecord } from '../../stores/stopAndRecord';
import { startErrorText, startTimer, useTimerStore } from '../../stores/timer';
import { MissionPanel } from '../mission/MissionPanel';
import { refreshDayHistory } from '../mission/refreshDayHistory';
import { SuggestionBanner } from '../suggestions/SuggestionBanner';
import { useSuggestionStore, type Suggestion } from '../suggestions/store';
import { UpdateBanner } from '../updates/UpdateBanner';
import { askAwayQuestion, awayCheck, registerAwayAsker } from './away';
import { Avatar } from './Avatar';
import { ClockCarousel } from './ClockCarousel';
import { watchDayBoundaries } from './dayBoundaries';
import { TaskIcon } from './icons';
import { MoodFace } from './MoodFace';
import { moodOf, storeTodaysMood, todaysMood, type Mood } from './moods';
import { taskTotalSeconds, type TaskTotals } from './taskTotal';

const TaskPicker = lazy(() => import('./TaskPicker'));
const MoodDialog = lazy(() => import('./MoodDialog'));
const AwayQuestion = lazy(() => import('./AwayQuestion'));
const StopDialog = lazy(() => import('../dialogs/StopDialog'));

type Open = null | 'picker' | 'mood' | 'stop' | { away: string; answer: (yes: boolean) => void };

const isFull = <T extends object>(v: T | { id: string } | null): v is T => !!v && Object.keys(v).length > 1;

export default function TimerView({ onOpenSettings }: { onOpenSettings: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  const toast = useToast();
  const user = useAuthStore((s) => s.user);
  const { selectedWorkspace, selectedProject, selectedTask, selectProject, selectTask } = useSelectionStore();
  const timer = useTimerStore();
  const [open, setOpen] = useState<Open>(null);
  const [stopping, setStopping] = useState(false);
  // Today's ledger, today's mood and the time of day are read on every drawing: draw again when one changes.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  // Today's mood belongs to the date, and the date changes at rest.
  const mood = todaysMood();
  const [version, setVersion] = useState<string | null>(null);
  const [refreshMark, setRefreshMark] = useState(0);
  const startWaits = useRef(false);

  const workspaces = useWorkspaces();
  const projects = useProjects(selectedWorkspace?.id);
  const tasks = useTasks(selectedWorkspace?.id, selectedProject?.id);
  const workspace = workspaces.data?.find((w) => w.id === selectedWorkspace?.id) ?? (isFull<{ id: string; name: string }>(selectedWorkspace) ? selectedWorkspace : null);
  const project: Project | null = projects.data?.find((p) => p.id === selectedProject?.id) ?? (isFull<Project>(selectedProject) ? selectedProject : null);
  const task: Task | null = tasks.data?.find((t) => t.id === selectedTask?.id) ?? (isFull<Task>(selectedTask) ? selectedTask : null);

  useEffect(() => {
    appVersion().then(setVersion, () => {});
  }, []);
  // Today's seconds change with every recorded session, whichever control or notice stopped it.
  useEffect(() => watchLedger(redraw), []);
  // The greeting, mood, "Today" and the daily goal all follow the clock: draw again when they change.
  useEffect(() => watchDayBoundaries(redraw), []);

  // A stop changes the task totals on the service: load them again.
  const wasRunning = useRef(timer.running);
  useEffect(() => {
    if (wasRunning.current && !timer.running && user && selectedWorkspace && selectedProject) {
      void serviceCache.invalidateQueries({ queryKey: cacheKeys.tasks(selectedWorkspace.id, selectedProject.id) });
    }
    wasRunning.current = timer.running;
  }, [timer.running, user, selectedWorkspace, selectedProject]);

  useEffect(() => {
    if (!user || timer.running) return;
    let alive = true;
    refreshDayHistory().then(
      (changed) => alive && changed && setRefreshMark((n) => n + 1),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [user, timer.running]);

  // The task's total from the cache, remembered per task so a reload during a session is not counted twice.
  const totals = useRef(new Map<string, TaskTotals>());
  if (task && typeof task.totalTimeSpent === 'number' && typeof task.totalsAt === 'number') {
    totals.current.set(task.id, { total: task.totalTimeSpent, at: task.totalsAt });
  }
  const known = task ? totals.current.get(task.id) : undefined;
  const taskTotal = task && known ? taskTotalSeconds(known, timer) : null;

  const todaySeconds = readLedger().totalSec + (timer.running ? todayPartSeconds(timer.elapsed, 0) : 0);
  const full = !!selectedWorkspace && !!selectedProject && !!selectedTask;
  const selectionLoading = workspaces.isPending || (!!selectedWorkspace && projects.isPending) || (!!selectedProject && tasks.isPending);

  useEffect(() => registerAwayAsker(), []);
  const askAway = (question: string) => askAwayQuestion(question, (away, answer) => setOpen({ away, answer }));
  const allowedByAway = (workspaceId: string) =>
    awayCheck(workspaceId, { userId: user?.id ?? null, ask: askAway, isRunning: () => useTimerStore.getState().running });

  const startProper = async () => {
    const s = useSelectionStore.getState();
    if (!s.selectedWorkspace || !s.selectedProject || !s.selectedTask) return;
    if (!(await allowedByAway(s.selectedWorkspace.id))) return;
    try {
      await startTimer(s.selectedWorkspace.id, s.selectedProject.id, s.selectedTask.id);
      toast.show('Timer started', 'success');
    } catch (err) {
      const text = startErrorText(err);
      if (text) toast.show(text, 'error');
    }
  };

  const onStart = () => {
    if (!full) {
      toast.show('Choose a project and task first', 'warning');
      setOpen('picker');
      return;
    }
    if (!todaysMood()) {
      startWaits.current = true;
      setOpen('mood');
      return;
    }
    void startProper();
  };

  const afterMood = () => {
    if (startWaits.current) {
      startWaits.current = false;
      void startProper();
    }
  };

  const onMoodSaved = (m: Mood, note: string) => {
    setOpen(null);
    void saveMoodWhenKnown(selectedWorkspace?.id ?? null, m, note).then((ok) => {
      if (!ok) toast.show('Your mood could not be saved just now', 'warning');
    });
    storeTodaysMood(m);
    redraw();
    afterMood();
  };

  const onMoodClosed = () => {
    setOpen(null);
    if (!todaysMood()) {
      storeTodaysMood('okay');
      redraw();
    }
    afterMood();
  };

  const onSuggestion = async (s: Suggestion) => {
    const w = useSelectionStore.getState().selectedWorkspace;
    if (!w) return;
    const running = useTimerStore.getState().running;
    const known = !!todaysMood();
    if (!running && known && !(await allowedByAway(w.id))) return;
    useSuggestionStore.getState().clear();
    if (!running && !known) {
      selectProject(s.project);
      selectTask(s.task);
      startWaits.current = true;
      setOpen('mood');
      return;
    }
    const previous = useSelectionStore.getState().selectedProject;
    try {
      await startTimer(w.id, s.project.id, s.task.id, null, {
        beforeStart: running && previous ? () => stopAndRecord(w.id, previous.id) : undefined,
      });
      selectProject(s.project);
      selectTask(s.task);
      toast.show(running ? `Switched to ${s.task.id}` : 'Timer started', 'success');
    } catch (err) {
      const text = startErrorText(err);
      if (text) toast.show(text, 'error');
    }
  };

  const onStop = async (note: string) => {
    if (!selectedWorkspace || !selectedProject) {
      setOpen(null);
      return;
    }
    setStopping(true);
    try {
      await stopAndRecord(selectedWorkspace.id, selectedProject.id, note);
      setOpen(null);
      toast.show('Timer stopped', 'success');
    } catch (err) {
      toast.show(err instanceof Error && err.message ? err.message : 'Failed to stop timer', 'error');
    } finally {
      setStopping(false);
    }
  };

  const shownMood = mood ? moodOf(mood) : null;
  const startedAt = timer.running && timer.anchorMs !== null ? new Date(timer.anchorMs - timer.elapsedBase * 1000) : null;

  return (
    <div ref={root} className="tlv2 tl-rise tl-timer" data-screen="timer">
      <UpdateBanner />
      <SuggestionBanner onAccept={(s) => void onSuggestion(s)} />
      <header className="tl-who">
        <Avatar image={user?.image} name={user?.name} />
        <div className="tl-who-text">
          <h1 className="tl-greeting">
            {greeting(new Date())}, {firstWord(user?.name)}
          </h1>
          <p className="tl-muted tl-small">{user?.email ?? ''}</p>
        </div>
        <button
          type="button"
          className="tl-mood-button tlv2-hover-borderstrong"
          title={shownMood ? "Today's mood — tap to change" : 'Check in with today\'s mood'}
          onClick={() => setOpen('mood')}
        >
          <MoodFace mood={shownMood?.value ?? 'good'} size={26} />
          <span>{shownMood?.label ?? 'Check in'}</span>
        </button>
      </header>

      <MissionPanel todaySeconds={todaySeconds} running={timer.running} refreshMark={refreshMark} />

      <section className="tl-main-card" data-hud="panel" aria-label="Timer">
        <button
          type="button"
          className="tl-task-button tlv2-hover-inset"
          title={timer.running ? 'Stop the timer to switch tasks' : 'Change project & task'}
          disabled={timer.running}
          onClick={() => setOpen('picker')}
        >
          {task ? <TaskIcon icon={task.icon} color={project?.color} size={38} /> : <span className="tl-icon-tile tl-placeholder-icon" aria-hidden="true">🗂️</span>}
          <span className="tl-task-text">
            <span className="tl-task-title">
              {task?.title ?? (selectedTask ? selectedTask.id : 'Choose project & task')}
              {timer.running && timer.section && <span className="tl-muted"> › {timer.section.name}</span>}
            </span>
            <span className="tl-muted tl-small">
              {workspace ? `${workspace.name} › ${project?.name ?? selectedProject?.id ?? '…'}` : 'Pick a workspace to begin'}
            </span>
          </span>
        </button>

        <p className="tl-kicker tl-state" data-running={timer.running || undefined}>
          <i className={timer.running ? 'tl-pulse' : undefined} aria-hidden="true" />
          {timer.running ? 'Tracking' : 'Awaiting'}
        </p>

        <ClockCarousel seconds={timer.elapsed} running={timer.running} />

        <dl className="tl-readouts">
          <div>
            <dt>Session</dt>
            <dd>{clock(timer.elapsed)}</dd>
          </div>
          <div>
            <dt>Today</dt>
            <dd>{hm(todaySeconds)}</dd>
          </div>
          <div>
            <dt>Total on task</dt>
            <dd>{taskTotal === null ? '—' : hm(taskTotal)}</dd>
          </div>
        </dl>
        {startedAt && (
          <p className="tl-muted tl-small tl-started">
            Session started {startedAt.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })} ·{' '}
            {startedAt.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' })}
          </p>
        )}

        {timer.running ? (
          <button type="button" className="tl-plate" data-stop disabled={timer.loading} onClick={() => setOpen('stop')}>
            {timer.loading ? <Spinner label="Working" /> : 'Stop timer'}
          </button>
        ) : (
          <button type="button" className="tl-plate" disabled={timer.loading || selectionLoading || !full} onClick={onStart}>
            {timer.loading || selectionLoading ? <Spinner label="Working" /> : 'Start timer'}
          </button>
        )}
      </section>

      <footer className="tl-foot">
        <button type="button" className="tl-icon-button" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
          <Settings size={18} aria-hidden="true" />
        </button>
        <span>Trellion{version ? ` v${version}` : ''}</span>
      </footer>

      <Suspense fallback={null}>
        {open === 'picker' && <TaskPicker onClose={() => setOpen(null)} />}
        {open === 'mood' && <MoodDialog initial={mood} onSave={onMoodSaved} onClose={onMoodClosed} />}
        {open === 'stop' && (
          <StopDialog
            task={task ?? (selectedTask ? { title: selectedTask.id } : null)}
            section={timer.section}
            path={`${workspace?.name ?? ''} › ${project?.name ?? ''}`}
            elapsed={timer.elapsed}
            projectColor={project?.color}
            stopping={stopping}
            onStop={(note) => void onStop(note)}
            onClose={() => setOpen(null)}
          />
        )}
        {open !== null && typeof open === 'object' && (
          <AwayQuestion
            question={open.away}
            onAnswer={(yes) => {
              setOpen(null);
              open.answer(yes);
            }}
          />
        )}
      </Suspense>
    </div>
  );
}
