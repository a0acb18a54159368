// The dialogs the signed-in shell keeps ready. Each host is small and answers its question at once;
// its panel is its own chunk, loaded when a question arrives.
import { lazy, Suspense, useEffect, useState } from 'react';
import { listen } from '../../bridge/native';
import { useTimerStore } from '../../stores/timer';
import { registerNoticeAsker, registerSectionAnswerer, type Section } from '../flow';
import { isNotice, type Notice } from './idle';
import type { Asked } from './SectionsPicker';

const RecordingNoticePanel = lazy(() => import('./RecordingNoticeDialog'));
const SectionsPickerPanel = lazy(() => import('./SectionsPicker'));
const BackFromIdlePanel = lazy(() => import('./BackFromIdleDialog'));

/** Answers the open question with `no` when a new one comes or the host goes away. */
function useOneQuestion<Q, A>(register: (ask: (q: Q) => Promise<A>) => () => void, no: A) {
  const [open, setOpen] = useState<{ question: Q; answer: (a: A) => void; seq: number } | null>(null);
  useEffect(() => {
    let pending: ((a: A) => void) | null = null;
    let seq = 0;
    const unregister = register(
      (question) =>
        new Promise<A>((resolve) => {
          pending?.(no);
          const answer = (a: A) => {
            if (pending !== answer) return;
            pending = null;
            setOpen(null);
            resolve(a);
          };
          pending = answer;
          setOpen({ question, answer, seq: ++seq });
        }),
    );
    return () => {
      unregister();
      pending?.(no);
    };
    // Registered once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return open;
}

export function RecordingNoticeDialog() {
  const open = useOneQuestion<void, boolean>((ask) => registerNoticeAsker(() => ask()), false);
  return open ? (
    <Suspense fallback={null}>
      <RecordingNoticePanel answer={open.answer} />
    </Suspense>
  ) : null;
}

export function SectionsPicker() {
  const open = useOneQuestion<Asked['question'], Section | null>(registerSectionAnswerer, null);
  return open ? (
    <Suspense fallback={null}>
      <SectionsPickerPanel key={open.seq} asked={open} />
    </Suspense>
  ) : null;
}

export function BackFromIdleDialog() {
  const [notice, setNotice] = useState<(Notice & { seq: number }) | null>(null);
  useEffect(() => {
    let seq = 0;
    return listen<unknown>('brannoval:back-from-idle', (payload) => {
      // Ignored while a timer runs: the time away is not a stop to answer for.
      if (useTimerStore.getState().running || !isNotice(payload)) return;
      setNotice({ ...payload, seq: ++seq });
    });
  }, []);
  return notice ? (
    <Suspense fallback={null}>
      <BackFromIdlePanel key={notice.seq} notice={notice} onDone={() => setNotice(null)} />
    </Suspense>
  ) : null;
}
