// French formatting of counts, labels and dates, and the motion switch.

import { dayMonthFormat, dayMonthShortYearFormat, dayMonthYearFormat, formatNumber, weekdayFormat } from './text';
import type { AvailableState } from './types';

const reducedMotionQuery = '(prefers-reduced-motion: reduce)';
let reducedMotion: MediaQueryList | null = null;

/** Every animation's duration passes through here: none when the user asks for reduced motion. */
export function motionDuration(milliseconds: number): number {
  // The list stays live: a change of the system setting is seen on the next call.
  if (reducedMotion === null && typeof globalThis.matchMedia === 'function') {
    reducedMotion = globalThis.matchMedia(reducedMotionQuery);
  }
  return reducedMotion?.matches ? 0 : milliseconds;
}

/** The count in French digit grouping and the word, plural above 1 (0 and 1 are singular). */
export function countLabel(count: number, word: string): string {
  return `${formatNumber(count)} ${word}${count > 1 ? 's' : ''}`;
}

export function lineCount(n: number): string {
  return countLabel(n, 'ligne');
}

export function fileCount(n: number): string {
  return countLabel(n, 'fichier');
}

export function commitButtonLabel(stagedCount: number, amend: boolean): string {
  if (amend) return 'Modifier le dernier commit';
  if (stagedCount === 0) return 'Aucun fichier indexé';
  return 'Valider ' + fileCount(stagedCount);
}

/** Subject and body of a commit message, split at the first line feed. */
export function splitMessage(message: string): { subject: string; body: string } {
  const lineFeed = message.indexOf('\n');
  if (lineFeed < 0) return { subject: message.trim(), body: '' };
  return { subject: message.slice(0, lineFeed).trim(), body: message.slice(lineFeed + 1).trim() };
}

/** Ahead, behind and changed-file counts of an available repository; "À jour" when none. */
export function repositoryStatusLabel(state: AvailableState): { label: string; attention: boolean } {
  const parts: string[] = [];
  if (state.ahead > 0) parts.push('↑' + formatNumber(state.ahead));
  if (state.behind > 0) parts.push('↓' + formatNumber(state.behind));
  if (state.changedFiles > 0) {
    parts.push(`${formatNumber(state.changedFiles)} ${state.changedFiles > 1 ? 'modifiés' : 'modifié'}`);
  }
  return parts.length > 0 ? { label: parts.join(' · '), attention: true } : { label: 'À jour', attention: false };
}

const dayMilliseconds = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/**
 * How long ago a Unix time was, in French. The minute rule comes before the calendar-day rule, and
 * days are counted between local midnights, so a day of 23 or 25 hours still counts as one.
 */
export function relativeDate(timestamp: number, now: Date, short = false): string {
  const elapsed = Math.floor((now.getTime() - timestamp * 1000) / 1000);
  if (elapsed < 60) return 'À l’instant';
  if (elapsed < 3600) return `Il y a ${Math.floor(elapsed / 60)} min`;
  const date = new Date(timestamp * 1000);
  const days = Math.round((localMidnight(now) - localMidnight(date)) / dayMilliseconds);
  if (days === 0) {
    const hours = Math.floor(elapsed / 3600);
    return short ? `Il y a ${hours} h` : `Il y a ${hours} ${hours > 1 ? 'heures' : 'heure'}`;
  }
  if (days === 1) return 'Hier';
  if (days >= 2 && days <= 6) {
    const weekday = weekdayFormat.format(date);
    return weekday.charAt(0).toUpperCase() + weekday.slice(1);
  }
  if (date.getFullYear() === now.getFullYear()) return dayMonthFormat.format(date);
  return (short ? dayMonthShortYearFormat : dayMonthYearFormat).format(date);
}

/** Whole percent of a transfer, at most 100; null while the total is unknown. */
export function progressPercent(done: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.floor((done / total) * 100));
}
