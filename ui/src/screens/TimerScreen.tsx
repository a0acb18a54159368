// Stand-in for the timer screen: greeting, the workspaces from the cache and the way to the settings.
import { useRef } from 'react';
import { useAutoHeight } from '../fitting/useAutoHeight';
import { useWorkspaces } from '../service/loaders';
import { useAuthStore } from '../stores/auth';
import { useSelectionStore } from '../stores/selection';

export function TimerScreen({ onOpenSettings }: { onOpenSettings: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  useAutoHeight(root);
  const user = useAuthStore((s) => s.user);
  const workspaces = useWorkspaces();
  const selected = useSelectionStore((s) => s.selectedWorkspace);
  const selectWorkspace = useSelectionStore((s) => s.selectWorkspace);
  const first = (user?.name ?? '').trim().split(/\s+/)[0] || 'there';

  return (
    <div ref={root} className="tlv2 tl-rise" data-screen="timer">
      <header className="tl-row">
        <div>
          <h1 className="tl-title">Hello, {first}</h1>
          <p className="tl-muted">{user?.email ?? ''}</p>
        </div>
      </header>
      <section className="tl-panel" data-hud="panel" aria-label="Workspaces">
        <p className="tl-kicker">Workspaces</p>
        {workspaces.isPending && <p className="tl-muted">Loading…</p>}
        {workspaces.isError && <p className="tl-alert">{workspaces.error.message}</p>}
        {workspaces.data && (
          <ul className="tl-list">
            {workspaces.data.map((w) => (
              <li key={w.id}>
                <button
                  type="button"
                  className="tl-list-item tlv2-hover-inset"
                  aria-pressed={selected?.id === w.id}
                  onClick={() => selectWorkspace(w)}
                >
                  {w.name}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <footer className="tl-foot">
        <button type="button" className="tl-icon-button" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
          ⚙
        </button>
        <span>Trellion</span>
      </footer>
    </div>
  );
}
