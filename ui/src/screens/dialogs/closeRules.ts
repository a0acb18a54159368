// How each dialog may be closed without its own buttons.

/**
 * "closes": the backdrop, Escape and the close button close it; "explicit": only the dialog's own choices
 * end it (the back-from-idle question must be answered).
 */
export type CloseRule = 'closes' | 'explicit';
export type CloseVia = 'backdrop' | 'escape' | 'button';

/** Whether a close asked for by `via` closes the dialog. A busy dialog (a stop under way) stays. */
export function closeRequest(rule: CloseRule, via: CloseVia, busy: boolean): boolean {
  if (busy) return false;
  return rule === 'closes' || via === 'button';
}
