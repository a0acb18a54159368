// Screenshots of a state in both grounds, with an accessibility pass on each.
import { expect, type Page } from '@playwright/test';
import axe from 'axe-core';
import { artifact } from './fixtures';

/** Switches the theme as another window would (the page follows the storage event). */
export async function setTheme(page: Page, mode: string): Promise<void> {
  await page.evaluate((m) => {
    localStorage.setItem('brannovale_theme', m);
    window.dispatchEvent(new StorageEvent('storage', { key: 'brannovale_theme', newValue: m }));
  }, mode);
  await expect(page.locator('html')).toHaveAttribute('data-theme', mode === 'light' ? 'light' : 'dark');
}

/** No serious or critical accessibility violation in the page as it stands. */
export async function expectAccessible(page: Page, where: string): Promise<void> {
  // The checker is loaded once per page and asked for violations only: loading it and
  // collecting every passing node took seconds per pass on a small machine.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axe.source);
  const violations = await page.evaluate(async () => {
    const checker = (window as unknown as { axe: typeof axe }).axe;
    const result = await checker.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
  const bad = violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${where}: ${v.id} (${v.impact}) ${v.targets.join(', ')}`);
  expect(bad).toEqual([]);
}

/** Paper and Ink: a screenshot of each, checked for accessibility; leaves the page on `end`. */
export async function look(page: Page, name: string, end: 'light' | 'dark' = 'dark'): Promise<void> {
  for (const mode of end === 'dark' ? ['light', 'dark'] : ['dark', 'light']) {
    await setTheme(page, mode);
    await page.screenshot({ path: artifact(`screens/${name}-${mode}.png`), animations: 'disabled', fullPage: true });
    await expectAccessible(page, `${name} (${mode})`);
  }
}
