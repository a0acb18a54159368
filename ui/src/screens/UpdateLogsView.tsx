// Stand-in for the changelog window: the release history as plain text entries.
import { useEffect, useState } from 'react';
import { appVersion, invoke } from '../bridge/native';
import { Spinner } from '../ui/Spinner';

interface ReleaseNote {
  version: string;
  date: string;
  notes: string;
}

type Load = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; notes: ReleaseNote[] };

export function UpdateLogsView() {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    appVersion().then(setVersion, () => {});
    invoke<string>('fetch_changelog')
      .then((text) => {
        const parsed: unknown = JSON.parse(text);
        setLoad({ state: 'ready', notes: Array.isArray(parsed) ? (parsed as ReleaseNote[]) : [] });
      })
      .catch(() => setLoad({ state: 'failed' }));
  }, []);

  return (
    <div className="tlv2 tl-rise tl-update-logs" data-screen="update-logs">
      <header>
        <h1 className="tl-title">Update logs</h1>
        {version && <p className="tl-muted">You're on v{version}</p>}
      </header>
      {load.state === 'loading' && <Spinner />}
      {load.state === 'failed' && (
        <p className="tl-alert">Couldn't load the release history. Check your connection and reopen this window.</p>
      )}
      {load.state === 'ready' && load.notes.length === 0 && <p className="tl-muted">No releases yet.</p>}
      {load.state === 'ready' &&
        load.notes.map((n, i) => (
          <article key={i} className="tl-panel" data-hud="panel" data-installed={n.version === version || undefined}>
            <h2 className="tl-section-title">v{String(n.version)}</h2>
            <ul>
              {String(n.notes ?? '')
                .split(/\r?\n/)
                .map((l) => l.replace(/^[-•]\s*/, '').trim())
                .filter(Boolean)
                .map((l, j) => (
                  <li key={j}>{l}</li>
                ))}
            </ul>
          </article>
        ))}
    </div>
  );
}
