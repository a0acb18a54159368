import { artifact, expect, kAlice, test } from './harness/fixtures';
import { kStubWorkspaces } from './harness/servers';

test.describe('views and boot', () => {
  test('the main view boots to sign-in, checks the session first and fits the window', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: null });
    await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();
    await expect(page).toHaveTitle('Trellion');
    await expect(page.locator('html')).toHaveAttribute('data-theme', /^(dark|light)$/);

    // Mirrored keys are read only after the session check has settled the owner.
    await expect.poll(() => native.commands('kv_read').length).toBe(2);
    const order = native.calls.map((c) => c.cmd);
    expect(order.indexOf('auth_session')).toBeLessThan(order.indexOf('kv_read'));

    // The window's height follows the screen: content height + 2, at least 240.
    const content = await page.locator('[data-screen="sign-in"]').evaluate((el) => Math.ceil(el.getBoundingClientRect().height));
    await expect.poll(() => page.viewportSize()?.height).toBe(Math.max(240, content + 2));
    expect(native.commands('plugin:window|set_size').at(-1)?.args).toMatchObject({ width: 420 });
  });

  test('the page runs under the program\'s policy and grants, as the program serves it', async ({ openWindow, page }) => {
    const { native } = await openWindow({ user: null });
    const response = await page.request.get(page.url());
    expect(response.headers()['content-security-policy']).toMatch(/^default-src 'self'; script-src 'self' 'wasm-unsafe-eval';.*connect-src 'self' app:\/\/localhost https: wss: http:\/\/127\.0\.0\.1:\d+ ws:\/\/127\.0\.0\.1:47615$/);
    const ask = (cmd: string, args: object = {}) =>
      page.evaluate(([c, a]) => window.__TRELLION_BRIDGE__!.invoke(c as string, a as object).then(() => 'ok', (e) => String(e)), [cmd, args] as const);
    for (const [cmd, args, answer] of [
      ['plugin:window|show', {}, 'plugin:window|show not allowed for window main'],
      ['plugin:window|set_focus', {}, 'plugin:window|set_focus not allowed for window main'],
      ['plugin:shell|open', { path: 'file:///etc/passwd' }, 'the address is not allowed to be opened'],
      ['plugin:shell|open', { path: 'https://example.com/privacy' }, 'ok'],
      ['plugin:window|inner_size', {}, 'ok'],
    ] as const) {
      expect(await ask(cmd, args), cmd).toBe(answer);
    }
    expect(native.commands('plugin:window|show').length).toBe(1);
  });

  test('an unknown view name shows the main view', async ({ openWindow }) => {
    const { page } = await openWindow({ view: 'settings' });
    await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();
  });

  test('a signed-in window claims its owner and loads service data through api_request', async ({ openWindow, service }) => {
    const { page, native } = await openWindow({ user: kAlice, localStorage: { brannovale_local_owner: 'user-bob', brannovale_selection: '{"workspaceId":"w-old"}' } });
    await expect(page.locator('[data-screen="timer"]')).toBeVisible();
    await expect(page.getByRole('heading', { name: /^Good (morning|afternoon|evening), Alice$/ })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('brannovale_local_owner'))).toBe('user-alice');
    expect(await page.evaluate(() => localStorage.getItem('brannovale_selection'))).toBeNull();
    expect(native.commands('kv_write').map((c) => c.args)).toEqual(
      expect.arrayContaining([{ key: 'daily_ledger', value: '' }, { key: 'recent_tasks', value: '' }]),
    );
    expect(native.commands('set_presence_workspace').length).toBeGreaterThan(0);

    await expect.poll(() => native.commands('api_request').map((c) => c.args)).toContainEqual({ method: 'GET', path: '/workspaces', body: null });
    // The workspaces come from the service: the picker lists them, whichever service answers.
    await page.getByTitle('Change project & task').click();
    const chips = page.getByRole('group', { name: 'Workspace' }).getByRole('button');
    await expect(chips.first()).toBeVisible();
    await expect(page.getByRole('dialog').locator('.tl-alert')).toHaveCount(0);
    if (service.stub) {
      await expect(chips).toHaveText(kStubWorkspaces.map((w) => w.name));
      expect(service.stub.requests.some((r) => r.method === 'GET' && r.path === '/api/workspaces')).toBe(true);
    }
  });

  test('the changelog view boots and shows the history as text', async ({ openWindow }) => {
    const changelog = JSON.stringify([
      { version: '0.9.7', date: '2025-03-04', notes: '- Faster start\n• <img src=x onerror=alert(1)> stays text\n\n' },
      { version: '0.9.6', date: '2025-02-01', notes: 'First line' },
    ]);
    const { page, native } = await openWindow({ view: 'changelog', label: 'changelog', changelog });
    await expect(page.getByText('Mar 4, 2025')).toBeVisible();
    await expect(page.getByRole('heading', { name: 'Update logs' })).toBeVisible();
    await expect(page.getByText("You're on v0.9.7")).toBeVisible();
    await expect(page.getByText('<img src=x onerror=alert(1)> stays text')).toBeVisible();
    await expect(page.locator('img')).toHaveCount(0);
    await expect(page.locator('[data-installed]')).toHaveCount(1);
    // The changelog window boots the whole interface, session check and key restore included.
    expect(native.commands('auth_session').length).toBe(1);
    // Only the main window drives the tray title and follows the live channel.
    expect(native.commands('update_tray_title')).toEqual([]);
    await page.screenshot({ path: artifact('changelog-window.png') });
  });

  test('the nudge view loads its own script alone and reports ready once', async ({ openWindow }) => {
    const { page, native } = await openWindow({ view: 'nudge', label: 'nudge-1' });
    await expect(page.locator('html')).toHaveClass(/tl-nudge-view/);
    await expect(page.getByText('No timer running')).toBeVisible();
    await expect.poll(() => native.commands('nudge_ready').length).toBe(1);
    await page.waitForTimeout(1700);
    expect(native.commands('nudge_ready').length).toBe(1);
    expect(native.commands('auth_session')).toEqual([]);
    await page.getByRole('button', { name: 'Not now' }).click();
    await expect.poll(() => native.commands('nudge_close').length).toBe(1);
  });
});
