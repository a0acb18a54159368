// The frame every dialog shares: a dimmed backdrop with a centred panel or a sheet at the bottom.
import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { closeRequest, type CloseRule, type CloseVia } from './closeRules';

export interface DialogProps {
  /** The accessible name; usually the title's text. */
  label: string;
  placement?: 'centre' | 'sheet';
  rule?: CloseRule;
  /** A close is ignored while the dialog is busy (a stop under way). */
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
  className?: string;
  /** Where the focus goes at first; the panel itself without one. */
  initialFocus?: React.RefObject<HTMLElement | null>;
}

const kFocusable = 'button:not(:disabled), [href], input:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function Dialog({ label, placement = 'centre', rule = 'closes', busy = false, onClose, children, className, initialFocus }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = (via: CloseVia) => {
    if (closeRequest(rule, via, busy)) onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    (initialFocus?.current ?? panel.current)?.focus();
    return () => before?.focus?.();
    // The first focus is placed once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      closeRef.current('escape');
      return;
    }
    if (e.key !== 'Tab' || !panel.current) return;
    // Keep the focus inside the dialog.
    const items = [...panel.current.querySelectorAll<HTMLElement>(kFocusable)];
    if (items.length === 0) return;
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (e.shiftKey && (document.activeElement === first || document.activeElement === panel.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className="tl-backdrop"
      data-placement={placement}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close('backdrop');
      }}
    >
      <div
        ref={panel}
        className={`tl-dialog tl-rise${className ? ` ${className}` : ''}`}
        data-placement={placement}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}

/** The round close button of a dialog's head. */
export function CloseButton({ onClick, disabled }: { onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="tl-dialog-close" title="Close" aria-label="Close" onClick={onClick} disabled={disabled}>
      <X size={16} aria-hidden="true" />
    </button>
  );
}
