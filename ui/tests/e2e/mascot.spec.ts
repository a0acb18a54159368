import { artifact, bundle, expect, kAlice, test } from './harness/fixtures';

test.describe('mascot and toasts', () => {
  test('signing out shows a toast with the sad mascot', async ({ openWindow }) => {
    const { page, native } = await openWindow({ user: kAlice });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: /Sign out/ }).click();

    const toast = page.locator('.tl-toast', { hasText: 'Signed out. Come back soon.' });
    await expect(toast).toBeVisible();
    await expect(toast).toHaveAttribute('data-kind', 'info');
    const mascot = toast.locator('.tl-mascot');
    await expect(mascot).toHaveAttribute('data-mood', 'sad');
    await expect(mascot).toHaveAttribute('data-ground', 'dark');
    await expect(mascot.locator('svg[data-artboard="Mascot"]')).toBeVisible();
    await expect(page.locator('[data-screen="sign-in"]')).toBeVisible();
    expect(native.commands('forget_session').length).toBe(1);
    await toast.screenshot({ path: artifact('toast-signed-out.png') });

    await toast.getByRole('button', { name: 'Close' }).click();
    await expect(toast).toHaveCount(0);
  });

  test('every mood reads differently, on both grounds', async ({ page }) => {
    await page.setViewportSize({ width: 1180, height: 1100 });
    await page.setContent(`<!doctype html><html><head><style>
      body{margin:0;font:12px sans-serif}.ground{display:grid;grid-template-columns:repeat(8,140px);gap:6px;padding:10px}
      .light{background:#f2f1ea;color:#17181c}.dark{background:#17181c;color:#f1f2f4}
      figure{margin:0;text-align:center}svg{width:132px;height:110px;display:block}</style></head><body></body></html>`);
    await page.addScriptTag({ content: bundle('gallery.ts') });
    await expect(page.locator('body')).toHaveAttribute('data-ready', 'yes');
    for (const ground of ['light', 'dark']) {
      const pictures = await page.locator(`.${ground} svg`).evaluateAll((svgs) => svgs.map((s) => s.innerHTML));
      expect(pictures).toHaveLength(31);
      expect(new Set(pictures).size).toBe(31);
    }
    await page.screenshot({ path: artifact('mascot-moods.png'), fullPage: true });
  });
});
