import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { K, recordingNoticeKey } from '../../local/keys';
import { testPage, settle, type TestPage } from '../../testing/page';
import { reportReminderFlag, setReminder } from './reminder';

let page: TestPage;
beforeEach(() => {
  page = testPage();
  page.storage.setItem(K.localOwner, 'user-1');
});
afterEach(() => vi.unstubAllGlobals());

describe('the reminder flag sent to the program', () => {
  it.each([
    ['on, notice accepted', 'on', '3', true],
    ['absent (on), notice accepted', null, '3', true],
    ['on, notice not yet accepted', 'on', null, false],
    ['on, an older notice accepted', 'on', '2', false],
    ['off, notice accepted', 'off', '3', false],
  ])('%s', async (_, setting, notice, enabled) => {
    if (setting) page.storage.setItem(K.nudgeToStart, setting);
    if (notice) page.storage.setItem(recordingNoticeKey('user-1'), notice);
    reportReminderFlag();
    await settle();
    expect(page.commands('set_nudge_enabled')).toEqual([{ enabled }]);
  });

  it('turning the switch on before the notice is accepted stores "on" and still reports false', async () => {
    page.storage.setItem(K.nudgeToStart, 'off');
    setReminder(true);
    await settle();
    expect(page.storage.getItem(K.nudgeToStart)).toBe('on');
    expect(page.commands('set_nudge_enabled')).toEqual([{ enabled: false }]);
  });
});
