// The Git profile: the sidebar avatar's letters and lines, and the settings' author badge.

import type { Identity } from '$lib/logic/types';

/** The first letters of the first two words, upper-cased; "?" without any word. */
export function profileInitials(name: string): string {
  const words = name.split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((word) => String.fromCodePoint(word.codePointAt(0)!).toUpperCase())
    .join('');
}

/** The settings' author badge: the first letters of the first and last words, upper-cased;
 * nothing without a word. */
export function authorInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return '';
  const chosen = words.length > 1 ? [words[0], words[words.length - 1]] : words;
  return chosen.map((word) => String.fromCodePoint(word.codePointAt(0)!).toUpperCase()).join('');
}

/** An identity whose name and e-mail are both empty is no identity. */
export function knownIdentity(identity: Identity | null): Identity | null {
  return identity && (identity.name.trim() !== '' || identity.email.trim() !== '') ? identity : null;
}
