// The full date of a commit: French long date and short time, as "3 mars 2026 à 10:00".

const longDateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });

export function fullDate(timestamp: number): string {
  return longDateTime.format(new Date(timestamp * 1000));
}
