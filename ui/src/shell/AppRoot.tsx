import { UpdateLogsView } from '../screens/UpdateLogsView';
import { ToastProvider } from '../ui/Toast';
import type { View } from '../view';
import { AuthGate } from './AuthGate';

export function AppRoot({ view }: { view: View }) {
  if (view === 'changelog') return <UpdateLogsView />;
  return (
    <ToastProvider>
      <AuthGate />
    </ToastProvider>
  );
}
