// The order in which a window's page comes up.
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { restoreMirroredKeys } from './local/records';
import { followWindowFocus, serviceCache } from './service/cache';
import { AppRoot } from './shell/AppRoot';
import { windowLabel } from './bridge/native';
import { watchLiveChannel } from './service/liveChannel';
import { startTrayTitleTicker } from './shell/tray';
import { startSelectionMatching } from './stores/selection';
import { followQuit } from './stores/stopAndRecord';
import { checkSession } from './stores/auth';
import { startTheme } from './theme/store';
import { currentView } from './view';

export function boot(root: HTMLElement): void {
  // Before anything is drawn, so no window flashes the wrong ground.
  startTheme(document.documentElement);
  const view = currentView();

  if (view === 'nudge') {
    document.documentElement.classList.add('tl-nudge-view');
    import('./screens/NudgePopup')
      .then(({ default: NudgePopup }) => createRoot(root).render(<NudgePopup />))
      .catch((err: unknown) => console.error('[nudge] failed to load', err));
    return;
  }

  // One window drives the tray title and follows the live channel: with the changelog window open too,
  // a stop made elsewhere is then recorded and announced once.
  if (windowLabel() === 'main') {
    startTrayTitleTicker();
    watchLiveChannel();
  }
  followQuit();
  startSelectionMatching();
  followWindowFocus();
  const sessionChecked = checkSession();
  void restoreMirroredKeys(sessionChecked);
  createRoot(root).render(
    <QueryClientProvider client={serviceCache}>
      <AppRoot view={view} />
    </QueryClientProvider>,
  );
}
