import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, installPage } from '../../testing/fakes';
import { comeForwardForSection } from './comeForward';

afterEach(() => vi.unstubAllGlobals());

const refused = () => {
  throw new Error('not allowed for window main');
};

describe('a section question in a window the user may not see', () => {
  it.each([
    { name: 'shown and focused: nothing more', show: null, visible: true, minimized: false, notified: false },
    { name: 'refused, window in view: nothing more', show: refused, visible: true, minimized: false, notified: false },
    { name: 'refused, window hidden: says where to pick', show: refused, visible: false, minimized: false, notified: true },
    { name: 'refused, window minimised: says where to pick', show: refused, visible: true, minimized: true, notified: true },
  ])('$name', async ({ show, visible, minimized, notified }) => {
    const page = fakeBridge({
      ...(show ? { 'plugin:window|show': show } : {}),
      'plugin:window|is_visible': () => visible,
      'plugin:window|is_minimized': () => minimized,
    });
    installPage(page.bridge);
    await comeForwardForSection('WEB-9');
    const notes = page.calls.filter((c) => c.cmd === 'plugin:notification|notify').map((c) => c.args);
    expect(notes).toEqual(notified ? [{ title: 'Trellion', body: 'WEB-9 is divided into sections. Open Trellion to pick one.' }] : []);
  });
});
