// The changelog window: every release with its notes, the installed one marked.
import { useEffect, useState } from 'react';
import { appVersion, invoke } from '../../bridge/native';
import { Spinner } from '../../ui/Spinner';
import { noteLines, parseChangelog, releaseDate, type ReleaseNote } from './changelog';

type Load = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; notes: ReleaseNote[] };

export default function UpdateLogsView() {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    appVersion().then(setVersion, () => {});
    invoke<unknown>('fetch_changelog')
      .then((text) => setLoad({ state: 'ready', notes: parseChangelog(String(text)) }))
      .catch(() => setLoad({ state: 'failed' }));
  }, []);

  return (
    <div className="tlv2 tl-rise tl-update-logs" data-screen="update-logs">
      <header>
        <p className="tl-kicker">● Trellion · Desktop</p>
        <h1 className="tl-title">Update logs</h1>
        {version && <p className="tl-muted">You're on v{version}</p>}
      </header>
      {load.state === 'loading' && <Spinner label="Loading the release history" />}
      {load.state === 'failed' && (
        <p className="tl-alert" role="alert">
          Couldn't load the release history. Check your connection and reopen this window.
        </p>
      )}
      {load.state === 'ready' && load.notes.length === 0 && <p className="tl-muted">No releases yet.</p>}
      {load.state === 'ready' &&
        load.notes.map((n, i) => {
          const installed = n.version === version;
          const date = releaseDate(n.date);
          return (
            <article key={i} className="tl-release" data-hud="panel" data-installed={installed || undefined}>
              <header className="tl-release-head">
                <h2 className="tl-release-version">v{n.version}</h2>
                {installed && <span className="tl-tag">Installed</span>}
                {date && <time className="tl-muted tl-small">{date}</time>}
              </header>
              <ul>
                {noteLines(n.notes).map((l, j) => (
                  <li key={j}>{l}</li>
                ))}
              </ul>
            </article>
          );
        })}
    </div>
  );
}
