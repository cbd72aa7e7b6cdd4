// The interface's one French collator and its French number and date formats, each built once:
// building an Intl object per call costs far more than the comparison or formatting itself.

/** French sorting: digit runs compared as numbers, case and accents ignored (b2 before b10). */
export const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** Compares two texts with the interface's collator; usable directly as a sort callback. */
export const compareText: (a: string, b: string) => number = collator.compare;

const numberFormat = new Intl.NumberFormat('fr-FR');

/** A count with French digit grouping (a narrow no-break space between groups: 1 234). */
export function formatNumber(n: number): string {
  return numberFormat.format(n);
}

/** Weekday names, as "mardi". */
export const weekdayFormat = new Intl.DateTimeFormat('fr-FR', { weekday: 'long' });

/** Day and abbreviated month, as "3 févr.". */
export const dayMonthFormat = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' });

/** Day, abbreviated month and the year on four digits, as "3 févr. 2025". */
export const dayMonthYearFormat = new Intl.DateTimeFormat('fr-FR', {
  day: 'numeric',
  month: 'short',
  year: 'numeric'
});

/** Day, abbreviated month and the year on two digits, as "3 févr. 25". */
export const dayMonthShortYearFormat = new Intl.DateTimeFormat('fr-FR', {
  day: 'numeric',
  month: 'short',
  year: '2-digit'
});
