// Choosing the project, then the task, to time.
import { ArrowLeft, Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useProjects, useTasks, useWorkspaces } from '../../service/loaders';
import { useSelectionStore } from '../../stores/selection';
import { Spinner } from '../../ui/Spinner';
import { CloseButton, Dialog } from '../dialogs/Dialog';
import { hm } from '../format';
import { ProjectIcon, TaskIcon } from './icons';

export default function TaskPicker({ onClose }: { onClose: () => void }) {
  const { selectedWorkspace, selectedProject, selectedTask, selectWorkspace, selectProject, selectTask } = useSelectionStore();
  const [step, setStep] = useState<'project' | 'task'>('project');
  // The control that moved to the other step is gone with its step: the focus follows into the new list
  // (or stays on the sheet until the list is there), so the keyboard and Escape keep working.
  const head = useRef<HTMLElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const focusPending = useRef(false);
  const goTo = (next: 'project' | 'task') => {
    focusPending.current = true;
    setStep(next);
  };
  useEffect(() => {
    if (!focusPending.current) return;
    const first = list.current?.querySelector<HTMLElement>('button');
    if (first) {
      focusPending.current = false;
      first.focus();
      return;
    }
    const sheet = head.current?.closest<HTMLElement>('[role="dialog"]');
    if (!sheet) return;
    const active = document.activeElement;
    // The user moved on inside the sheet while the list loaded: leave the focus where it is.
    if (active !== sheet && sheet.contains(active)) focusPending.current = false;
    else sheet.focus();
  });
  const workspaces = useWorkspaces();
  const projects = useProjects(selectedWorkspace?.id);
  const tasks = useTasks(selectedWorkspace?.id, step === 'task' ? selectedProject?.id : null);
  const workspace = workspaces.data?.find((w) => w.id === selectedWorkspace?.id) ?? null;
  const project = projects.data?.find((p) => p.id === selectedProject?.id) ?? null;

  const projectList = [...(projects.data ?? [])].sort((a, b) => Number(b.id === selectedProject?.id) - Number(a.id === selectedProject?.id));
  const title = step === 'project' ? 'Choose a project' : (project?.name ?? 'Choose a task');

  return (
    <Dialog label={title} placement="sheet" onClose={onClose} className="tl-picker">
      <header className="tl-dialog-head" ref={head}>
        {step === 'task' && (
          <button type="button" className="tl-dialog-close" title="Back to projects" aria-label="Back to projects" onClick={() => goTo('project')}>
            <ArrowLeft size={16} aria-hidden="true" />
          </button>
        )}
        <div className="tl-picker-titles">
          <h2 className="tl-dialog-title">{title}</h2>
          <p className="tl-muted tl-small">
            {step === 'project' ? `Step 1 of 2 — ${workspace?.name ?? 'pick a workspace'}` : 'Step 2 of 2 — pick the task to track'}
          </p>
        </div>
        <CloseButton onClick={onClose} />
      </header>
      <div className="tl-progress2" aria-hidden="true">
        <i data-on />
        <i data-on={step === 'task' || undefined} />
      </div>

      {step === 'project' ? (
        <>
          <p className="tl-kicker">Workspace</p>
          <div className="tl-chips" role="group" aria-label="Workspace">
            {workspaces.isPending && <Spinner label="Loading workspaces" />}
            {workspaces.isError && <p className="tl-alert">{workspaces.error.message}</p>}
            {workspaces.data?.map((w) => (
              <button
                key={w.id}
                type="button"
                className="tl-chip"
                aria-pressed={w.id === selectedWorkspace?.id}
                data-checked={w.id === selectedWorkspace?.id || undefined}
                onClick={() => w.id !== selectedWorkspace?.id && selectWorkspace(w)}
              >
                {w.id === selectedWorkspace?.id && <Check size={14} aria-hidden="true" />}
                {w.name}
              </button>
            ))}
          </div>
          {selectedWorkspace &&
            (projects.isPending && !projects.data ? (
              <Spinner label="Loading projects" />
            ) : projects.isError ? (
              <p className="tl-alert">{projects.error.message}</p>
            ) : projectList.length === 0 ? (
              <p className="tl-muted">No projects in this workspace</p>
            ) : (
              <ul className="tl-pick-list" aria-label="Projects" ref={list}>
                {projectList.map((p) => (
                  <li key={p.id}>
                    <button
                      type="button"
                      className="tl-pick-row tlv2-hover-inset"
                      onClick={() => {
                        if (p.id !== selectedProject?.id) selectProject(p);
                        goTo('task');
                      }}
                    >
                      <ProjectIcon icon={p.icon} color={p.color} />
                      <span className="tl-pick-text">
                        <span className="tl-pick-name">{p.name}</span>
                        <span className="tl-muted tl-small">{workspace?.name ?? ''}</span>
                      </span>
                      {p.id === selectedProject?.id && <span className="tl-tag">Current</span>}
                    </button>
                  </li>
                ))}
              </ul>
            ))}
        </>
      ) : tasks.isPending && !tasks.data ? (
        <Spinner label="Loading tasks" />
      ) : tasks.isError ? (
        <p className="tl-alert">{tasks.error.message}</p>
      ) : (tasks.data ?? []).length === 0 ? (
        <p className="tl-muted">No open tasks in this project</p>
      ) : (
        <ul className="tl-pick-list" aria-label="Tasks" ref={list}>
          {tasks.data!.map((t) => (
            <li key={t.id}>
              <button
                type="button"
                className="tl-pick-row tlv2-hover-inset"
                aria-current={t.id === selectedTask?.id || undefined}
                onClick={() => {
                  selectTask(t);
                  onClose();
                }}
              >
                <TaskIcon icon={t.icon} color={project?.color} />
                <span className="tl-pick-text">
                  <span className="tl-pick-name">
                    <span className="tl-code">{t.code}</span> {t.title}
                  </span>
                  <span className="tl-muted tl-small">{t.totalTimeSpent ? `${hm(t.totalTimeSpent)} logged` : 'No time logged yet'}</span>
                </span>
                {t.id === selectedTask?.id && <Check size={16} className="tl-pick-tick" aria-label="Selected" />}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
