// The reminder to start a timer: a local setting, reported to the native side with the notice's consent.
import { useEffect } from 'react';
import { invokeQuietly } from '../../bridge/native';
import { K } from '../../local/keys';
import { readKey, writeKey } from '../../local/storage';
import { useTimerStore } from '../../stores/timer';
import { isNoticeAccepted } from '../../stores/recordingNotice';

export const reminderOn = () => readKey(K.nudgeToStart) !== 'off';

export function setReminder(on: boolean): void {
  writeKey(K.nudgeToStart, on ? 'on' : 'off');
  reportReminderFlag();
}

/** Reminders only run for a user who accepted the recording notice. */
export function reportReminderFlag(): void {
  invokeQuietly('set_nudge_enabled', { enabled: reminderOn() && isNoticeAccepted() });
}

/** While the signed-in shell is mounted: at start, on focus and whenever a timer starts or stops. */
export function useReminderFlag(): void {
  useEffect(() => {
    reportReminderFlag();
    window.addEventListener('focus', reportReminderFlag);
    const off = useTimerStore.subscribe((s, prev) => {
      if (s.running !== prev.running) reportReminderFlag();
    });
    return () => {
      window.removeEventListener('focus', reportReminderFlag);
      off();
    };
  }, []);
}
