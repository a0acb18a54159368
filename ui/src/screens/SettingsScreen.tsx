// The settings screen, loaded as its own chunk when first opened.
import { lazy, Suspense } from 'react';
import { Spinner } from '../ui/Spinner';
import type { SettingsScreenProps } from './settings/SettingsView';

export type { SettingsScreenProps };
const View = lazy(() => import('./settings/SettingsView'));

export function SettingsScreen(props: SettingsScreenProps) {
  return (
    <Suspense fallback={<div className="tl-loading"><Spinner label="Loading settings" /></div>}>
      <View {...props} />
    </Suspense>
  );
}
