import { artifact, expect, kAlice, test } from './harness/fixtures';

const root = (page: import('@playwright/test').Page) => page.locator('html');

test.describe('themes', () => {
  test('System follows the colour scheme live', async ({ openWindow, page }) => {
    await page.emulateMedia({ colorScheme: 'dark' });
    await openWindow();
    await expect(root(page)).toHaveAttribute('data-theme', 'dark');
    await expect(root(page)).not.toHaveAttribute('data-palette', /.*/);
    await page.screenshot({ path: artifact('theme-system-dark.png') });

    await page.emulateMedia({ colorScheme: 'light' });
    await expect(root(page)).toHaveAttribute('data-theme', 'light');
    await page.screenshot({ path: artifact('theme-system-light.png') });
  });

  test('the picker sets, stores and shows every theme', async ({ openWindow, page }) => {
    await page.emulateMedia({ colorScheme: 'light' });
    await openWindow({ user: kAlice });
    await page.getByRole('button', { name: 'Settings' }).click();
    const picker = page.getByRole('radiogroup', { name: 'Theme' });
    await expect(picker.getByRole('radio')).toHaveCount(8);

    const themes = [
      ['Ink', 'dark', 'dark', null],
      ['Paper', 'light', 'light', null],
      ['Midnight', 'midnight', 'dark', 'midnight'],
      ['Aurora', 'aurora', 'dark', 'aurora'],
      ['Ember', 'ember', 'dark', 'ember'],
      ['Amethyst', 'amethyst', 'dark', 'amethyst'],
      ['Sakura', 'sakura', 'light', 'sakura'],
    ] as const;
    for (const [name, id, ground, palette] of themes) {
      await picker.getByText(name, { exact: true }).click();
      await expect(root(page)).toHaveAttribute('data-theme', ground);
      if (palette) await expect(root(page)).toHaveAttribute('data-palette', palette);
      else await expect(root(page)).not.toHaveAttribute('data-palette', /.*/);
      expect(await page.evaluate(() => localStorage.getItem('brannovale_theme'))).toBe(id);
      await page.screenshot({ path: artifact(`theme-${id}.png`) });
    }

    await picker.getByText('System', { exact: true }).click();
    expect(await page.evaluate(() => localStorage.getItem('brannovale_theme'))).toBe('system');
    await expect(root(page)).toHaveAttribute('data-theme', 'light');
  });

  test('another window choosing a theme changes this one', async ({ openWindow, page }) => {
    await openWindow();
    await page.evaluate(() => {
      const e = new StorageEvent('storage', { key: 'brannovale_theme', newValue: 'ember' });
      window.dispatchEvent(e);
    });
    await expect(root(page)).toHaveAttribute('data-palette', 'ember');
  });

  test('the theme button flips Midnight to Paper and back', async ({ openWindow, page }) => {
    await openWindow({ localStorage: { brannovale_theme: 'midnight' } });
    await expect(root(page)).toHaveAttribute('data-palette', 'midnight');
    await page.getByRole('button', { name: 'Switch to the light theme' }).click();
    await expect(root(page)).toHaveAttribute('data-theme', 'light');
    await expect(root(page)).not.toHaveAttribute('data-palette', /.*/);
    await page.getByRole('button', { name: 'Switch to the dark theme' }).click();
    await expect(root(page)).toHaveAttribute('data-palette', 'midnight');
  });
});
