// The order in which a window's page comes up.
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { restoreMirroredKeys } from './local/records';
import { followWindowFocus, serviceCache } from './service/cache';
import { AppRoot } from './shell/AppRoot';
import { startTrayTitleTicker, watchLiveChannel } from './shell/slots';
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

  startTrayTitleTicker();
  watchLiveChannel();
  followWindowFocus();
  const sessionChecked = checkSession();
  void restoreMirroredKeys(sessionChecked);
  createRoot(root).render(
    <QueryClientProvider client={serviceCache}>
      <AppRoot view={view} />
    </QueryClientProvider>,
  );
}
