export type View = 'main' | 'changelog' | 'nudge';

/** The native side names a secondary window's view before the page loads; anything else is the main view. */
export function currentView(value: unknown = (globalThis as { window?: Window }).window?.__BRANNOVALE_VIEW__): View {
  return value === 'changelog' || value === 'nudge' ? value : 'main';
}
