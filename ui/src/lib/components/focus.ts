// Focus helpers shared by the menu and the dialogs.

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[contenteditable="true"]',
  '[tabindex]:not([tabindex="-1"])'
].join(',');

/**
 * Focuses an element a key press moves to, with its focus ring. The desktop web view draws no
 * ring on an element focused by script after a pointer press, even when the arrows moved it.
 */
export function focusByKey(element: HTMLElement, options: FocusOptions = {}): void {
  // focusVisible is not yet in TypeScript's DOM types.
  element.focus({ ...options, focusVisible: true } as FocusOptions);
}

/** The elements Tab reaches inside `root`, in document order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (element) => element.tabIndex >= 0 && !element.closest('[inert]') && element.getClientRects().length > 0
  );
}

/**
 * Remembers the focused element and gives the focus back to it, but only when the focus is
 * still on the page body or inside `within` (a user who moved it elsewhere keeps it there).
 */
export function rememberFocus(): (within: HTMLElement | null) => void {
  const previous = document.activeElement;
  let restored = false;
  return (within) => {
    if (restored) return;
    restored = true;
    const active = document.activeElement;
    const lost = active === null || active === document.body || (within !== null && within.contains(active));
    if (lost && previous instanceof HTMLElement && previous.isConnected) previous.focus();
  };
}
