// The sidebar's Git profile: the avatar's letters and the two lines beside it.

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

/** An identity whose name and e-mail are both empty is no identity. */
export function knownIdentity(identity: Identity | null): Identity | null {
  return identity && (identity.name.trim() !== '' || identity.email.trim() !== '') ? identity : null;
}
