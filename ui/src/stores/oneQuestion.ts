// One open question at a time, answered by one registered answerer (a dialog while it is mounted).
// Asking again settles the open question with the declined answer first; so does the answerer leaving.

export interface OneQuestion<A> {
  /** Settles the open question with `answer`, if one is open. */
  answer(answer: A): void;
  isOpen(): boolean;
  /** Registers the answerer; the returned function unregisters it (only the latest registration counts). */
  register(): () => void;
  /** Opens a new question; `show` publishes it under its running number. */
  ask(show: (seq: number) => void): Promise<A>;
}

export function oneQuestion<A>(how: {
  declined: A;
  /** Publishes whether an answerer is registered. */
  setRegistered(registered: boolean): void;
  /** Takes the settled question down. */
  clear(): void;
}): OneQuestion<A> {
  let seq = 0;
  let pending: ((answer: A) => void) | null = null;
  let token = 0;

  function answer(value: A): void {
    const resolve = pending;
    if (!resolve) return;
    pending = null;
    how.clear();
    resolve(value);
  }

  return {
    answer,
    isOpen: () => pending !== null,
    register() {
      const mine = ++token;
      how.setRegistered(true);
      return () => {
        if (mine !== token) return;
        how.setRegistered(false);
        answer(how.declined);
      };
    },
    ask(show) {
      answer(how.declined);
      const mine = ++seq;
      return new Promise<A>((resolve) => {
        pending = resolve;
        show(mine);
      });
    },
  };
}
