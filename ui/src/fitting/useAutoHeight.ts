import { useLayoutEffect, type RefObject } from 'react';
import { autoHeight } from './autoHeight';

/** The window's height follows this element while it is shown. */
export function useAutoHeight(ref: RefObject<Element | null>): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    return autoHeight(el);
  }, [ref]);
}
