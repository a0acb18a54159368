import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { MascotView } from '../mascot/MascotView';
import type { MascotMood } from '../mascot/moods';

export type ToastKind = 'success' | 'error' | 'warning' | 'info';

interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  mood: MascotMood;
}

export interface ToastApi {
  show(message: string, kind?: ToastKind, mood?: MascotMood): void;
}

const kDefaultMood: Record<ToastKind, MascotMood> = { success: 'saved', error: 'oops', warning: 'alert', info: 'hello' };
const kShownMs = 4500;

const ToastContext = createContext<ToastApi | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);

  const dismiss = useCallback((id: number) => setToasts((all) => all.filter((t) => t.id !== id)), []);
  const show = useCallback<ToastApi['show']>(
    (message, kind = 'info', mood) => {
      const id = nextId.current++;
      setToasts((all) => [...all, { id, message, kind, mood: mood ?? kDefaultMood[kind] }]);
      setTimeout(() => dismiss(id), kShownMs);
    },
    [dismiss],
  );
  const api = useMemo(() => ({ show }), [show]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="tl-toaster" role="region" aria-label="Notifications">
        {toasts.map((t) => (
          <div key={t.id} className="tl-toast" data-kind={t.kind} role={t.kind === 'error' ? 'alert' : 'status'}>
            <MascotView mood={t.mood} ground="dark" className="tl-toast-mascot" />
            <p className="tl-toast-text">{t.message}</p>
            <button type="button" className="tl-toast-close" aria-label="Close" onClick={() => dismiss(t.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToast must be used within ToastProvider');
  return api;
}
