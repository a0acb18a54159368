// The dialogs the signed-in shell keeps ready. Each host registers as its store's answerer while mounted
// and shows the store's open question; its panel is its own chunk, loaded when a question arrives.
import { lazy, Suspense, useEffect, useState } from 'react';
import { listen } from '../../bridge/native';
import { answerRecordingNotice, registerNoticeAsker, useRecordingNoticeStore } from '../../stores/recordingNotice';
import { answerSection, registerSectionAnswerer, useSectionPromptStore } from '../../stores/sectionPrompt';
import { useTimerStore } from '../../stores/timer';
import { isNotice, type Notice } from './idle';

const RecordingNoticePanel = lazy(() => import('./RecordingNoticeDialog'));
const SectionsPickerPanel = lazy(() => import('./SectionsPicker'));
const BackFromIdlePanel = lazy(() => import('./BackFromIdleDialog'));

export function RecordingNoticeDialog() {
  const question = useRecordingNoticeStore((s) => s.question);
  useEffect(() => registerNoticeAsker(), []);
  return question !== null ? (
    <Suspense fallback={null}>
      <RecordingNoticePanel key={question} answer={answerRecordingNotice} />
    </Suspense>
  ) : null;
}

export function SectionsPicker() {
  const question = useSectionPromptStore((s) => s.question);
  useEffect(() => registerSectionAnswerer(), []);
  return question ? (
    <Suspense fallback={null}>
      <SectionsPickerPanel key={question.seq} question={question} answer={answerSection} />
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
