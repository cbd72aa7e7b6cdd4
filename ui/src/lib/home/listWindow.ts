// Which rows of the home list are in the document: those in or near the view, plus the few the
// keyboard can reach from outside it, so that a key or a scroll costs what the view shows and not
// what the workspace holds.
import { scrollWindow } from '$lib/logic/graph';

/** Rows kept above and below the view: Tab and the wheel stay inside them between two scroll events. */
export const listOverscan = 8;
/** Rows kept on each side of a pinned row (the focused one, the one whose menu is open). */
const pinnedReach = 2;

/**
 * The positions to render, ascending: the rows in `view` (px from the list's top) with their
 * overscan, every pinned row with its neighbours (Tab and Shift+Tab go to them, and a row whose
 * menu is open keeps its button), and the first and last rows (Tab from the search field enters
 * the first, Shift+Tab from below enters the last). Pinned positions below 0 are ignored.
 */
export function listWindow(
  view: { top: number; height: number },
  count: number,
  pitch: number,
  pinned: readonly number[] = [],
  overscan = listOverscan
): number[] {
  if (count === 0) return [];
  const { first, end } = scrollWindow(view.top, view.height, count, pitch, overscan);
  const positions = new Set<number>([0, count - 1]);
  for (let position = first; position < end; position++) positions.add(position);
  for (const pin of pinned) {
    if (pin < 0) continue;
    for (let position = Math.max(0, pin - pinnedReach); position <= Math.min(count - 1, pin + pinnedReach); position++) positions.add(position);
  }
  return [...positions].sort((a, b) => a - b);
}

/** Whether the row at `position` stands at least partly in `view`. */
export function positionInView(view: { top: number; height: number }, position: number, pitch: number): boolean {
  const top = position * pitch;
  return top < view.top + view.height && top + pitch > view.top;
}

/** `previous` when `next` holds the same items in the same order, else `next`. */
export function sameItems<T>(previous: readonly T[], next: readonly T[]): readonly T[] {
  return previous.length === next.length && next.every((item, index) => item === previous[index]) ? previous : next;
}
