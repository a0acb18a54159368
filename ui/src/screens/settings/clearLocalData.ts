// "Clear local data": refused while a timer runs, armed by the first press, done by a second within 5 s.

export const kArmedMs = 5000;

export interface ClearLocalDataDeps {
  isRunning: () => boolean;
  /** Deletes the unsent activity entries (the program's `clear_local_data`). */
  clear: () => Promise<unknown>;
  show: (message: string, kind: 'success' | 'error' | 'warning') => void;
  onArmed: (armed: boolean) => void;
}

export function clearLocalDataButton({ isRunning, clear, show, onArmed }: ClearLocalDataDeps) {
  let armed = false;
  let disarm: ReturnType<typeof setTimeout> | null = null;
  const setArmed = (value: boolean) => {
    if (disarm !== null) clearTimeout(disarm);
    disarm = value ? setTimeout(() => setArmed(false), kArmedMs) : null;
    armed = value;
    onArmed(value);
  };
  return {
    async press(): Promise<void> {
      // The entries of a running session are not sent yet: clearing now would lose them.
      if (isRunning()) {
        show('Stop the timer first: clearing now would erase activity not yet sent.', 'warning');
        return;
      }
      if (!armed) {
        setArmed(true);
        return;
      }
      setArmed(false);
      try {
        await clear();
        show('Local data cleared', 'success');
      } catch {
        show('Failed to clear data', 'error');
      }
    },
    dispose(): void {
      if (disarm !== null) clearTimeout(disarm);
      disarm = null;
    },
  };
}
