// The history's author initials: the first letters of the first two parts of the name.

export function authorInitials(name: string): string {
  const parts = name.split(/[\s._-]+/u).filter((part) => part !== '');
  if (parts.length === 0) return '?';
  return parts
    .slice(0, 2)
    .map((part) => String.fromCodePoint(part.codePointAt(0)!))
    .join('')
    .toUpperCase();
}
