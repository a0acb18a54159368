// The changelog window's view, loaded as its own chunk.
import { lazy, Suspense } from 'react';
import { Spinner } from '../ui/Spinner';

const View = lazy(() => import('./updates/UpdateLogsView'));

export function UpdateLogsView() {
  return (
    <Suspense fallback={<Spinner label="Loading" />}>
      <View />
    </Suspense>
  );
}
