// Geometry of the history's graph column, the arithmetic of its virtual scroll, the order of
// reference labels on a row, and the stable colours and initials derived from names.

import type { RefLabel } from './types';

/** Horizontal centre of lane 0 in the graph column, in px. */
export const laneOrigin = 14;
/** Distance between the centres of two neighbouring lanes, in px. */
export const laneSpacing = 16;
export const narrowestGraphWidth = 84;
/** Lanes beyond it are cut off. */
export const widestGraphWidth = 360;
/** Height of every history row, in px. */
export const historyRowHeight = 36;
/** Rows kept above and below the visible ones. */
export const overscanRows = 4;
/** The largest scroll height the list asks for: web views cannot scroll much further. */
export const scrollHeightCap = 15_000_000;

export type Tone = 'amber' | 'blue' | 'teal' | 'pink' | 'violet' | 'orange';
export const tones: readonly Tone[] = ['amber', 'blue', 'teal', 'pink', 'violet', 'orange'];

export interface ScrollWindow {
  /** Height to give the scrolling content. */
  scrollHeight: number;
  /** The first visible pixel in true row space (row index times row height). */
  top: number;
  /** First row index to render. */
  first: number;
  /** One past the last row index to render. */
  end: number;
}

export function laneX(lane: number): number {
  return laneOrigin + laneSpacing * lane;
}

export function graphWidth(laneCount: number): number {
  return Math.min(widestGraphWidth, Math.max(narrowestGraphWidth, laneX(laneCount - 1) + laneOrigin));
}

function ranges(viewport: number, count: number, rowHeight: number) {
  const trueHeight = count * rowHeight;
  const scrollHeight = Math.min(trueHeight, scrollHeightCap);
  return {
    scrollHeight,
    scrollRange: Math.max(0, scrollHeight - viewport),
    trueRange: Math.max(0, trueHeight - viewport)
  };
}

/**
 * The rows to render for a scroll position. Above the cap the scroll bar's travel is spread
 * proportionally over the whole history.
 */
export function scrollWindow(
  scroll: number,
  viewport: number,
  count: number,
  rowHeight = historyRowHeight,
  overscan = overscanRows
): ScrollWindow {
  const { scrollHeight, scrollRange, trueRange } = ranges(viewport, count, rowHeight);
  const top = scrollRange === 0 ? 0 : (Math.min(Math.max(scroll, 0), scrollRange) / scrollRange) * trueRange;
  return {
    scrollHeight,
    top,
    first: Math.max(0, Math.floor(top / rowHeight) - overscan),
    end: Math.min(count, Math.ceil((top + viewport) / rowHeight) + overscan)
  };
}

/** The scroll position that shows a given true top: the inverse of `scrollWindow`'s mapping. */
export function scrollPositionFor(trueTop: number, viewport: number, count: number, rowHeight = historyRowHeight): number {
  const { scrollRange, trueRange } = ranges(viewport, count, rowHeight);
  if (trueRange === 0) return 0;
  return (Math.min(Math.max(trueTop, 0), trueRange) / trueRange) * scrollRange;
}

function referenceRank(reference: RefLabel, currentBranch: string | null): number {
  switch (reference.kind) {
    case 'local':
      return reference.name === currentBranch ? 0 : 1;
    case 'remote':
      return 2;
    default:
      return 3;
  }
}

/** The current branch, other local branches, remote branches, tags; the back end's order within. */
export function orderReferences(references: readonly RefLabel[], currentBranch: string | null): RefLabel[] {
  return references
    .map((reference, index) => ({ reference, index, rank: referenceRank(reference, currentBranch) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.reference);
}

/** h × 31 + c over the text's code points, as an unsigned 32-bit number. */
function nameHash(text: string): number {
  let hash = 0;
  for (const character of text) hash = (Math.imul(hash, 31) + character.codePointAt(0)!) >>> 0;
  return hash;
}

/** A colour number 1 to 8: 1 for main and master, else 2 to 8 from the name. */
export function branchColor(name: string): number {
  if (name === 'main' || name === 'master') return 1;
  return (nameHash(name) % 7) + 2;
}

export function nameTone(text: string): Tone {
  return tones[nameHash(text) % 6];
}

/** At most two upper-case letters: the first characters of the first and last words. */
export function initials(name: string): string {
  // Composed first, so that an accent written as a combining mark stays part of its letter.
  const words = name
    .normalize('NFC')
    .replace(/[^\p{L}\p{N}\s]/gu, ' ')
    .split(/\s+/u)
    .filter((word) => word !== '');
  const chosen = words.length > 1 ? [words[0], words[words.length - 1]] : words;
  const letters = chosen.map((word) => String.fromCodePoint(word.codePointAt(0)!)).join('');
  return [...letters.toUpperCase()].slice(0, 2).join('');
}
