// The drawings a repository can be given, in the line style of the icon set (16 x 16, stroked in
// the current text colour), and their French names.

import type { BuiltinIcon } from '$lib/logic/views';
import { circle, rect } from './icons';

export type RepositoryDrawing = 'repository' | BuiltinIcon;

export const repositoryIconPaths: Record<RepositoryDrawing, string[]> = {
  repository: ['M4 2.5h7.5a1 1 0 0 1 1 1v10H5a1.5 1.5 0 0 1-1.5-1.5V3a.5.5 0 0 1 .5-.5Z', 'M3.5 12A1.5 1.5 0 0 1 5 10.5h7.5', 'M6.5 5.5h3'],
  code: ['M5.5 4.5 2 8l3.5 3.5', 'M10.5 4.5 14 8l-3.5 3.5', 'M9 3 7 13'],
  terminal: [rect(2, 3, 12, 10, 1.5), 'M4.75 6.25 6.75 8l-2 1.75', 'M8.5 10h2.75'],
  globe: [circle(8, 8, 5.5), 'M2.5 8h11', 'M8 2.5c-3 3.3-3 7.7 0 11', 'M8 2.5c3 3.3 3 7.7 0 11'],
  server: [rect(2.5, 2.5, 11, 4.5, 1), rect(2.5, 9, 11, 4.5, 1), 'M5 4.75h.01', 'M5 11.25h.01', 'M8 4.75h3', 'M8 11.25h3'],
  database: ['M3 4v8c0 1 2.24 1.75 5 1.75s5-.75 5-1.75V4', 'M3 8c0 1 2.24 1.75 5 1.75S13 9 13 8', 'M3 4c0-1 2.24-1.75 5-1.75S13 3 13 4s-2.24 1.75-5 1.75S3 5 3 4Z'],
  cloud: ['M4.5 12.5h7.25a2.75 2.75 0 0 0 .3-5.48 4 4 0 0 0-7.7-.6A3.05 3.05 0 0 0 4.5 12.5Z'],
  mobile: [rect(4.5, 1.5, 7, 13, 1.5), 'M7 12h2'],
  desktop: [rect(1.5, 2.5, 13, 8.5, 1), 'M6 14h4', 'M8 11v3'],
  package: ['M8 1.75 13.5 4.75v6.5L8 14.25 2.5 11.25v-6.5Z', 'M2.5 4.75 8 7.75l5.5-3', 'M8 7.75v6.5', 'M5.25 3.25l5.5 3'],
  document: ['M9 2.5H4.5a1 1 0 0 0-1 1v9a1 1 0 0 0 1 1h7a1 1 0 0 0 1-1V6Z', 'M9 2.5V6h3.5', 'M5.75 8.75h4.5', 'M5.75 11h3'],
  rocket: ['M9.5 2.5c2.5 0 4 1.5 4 4L9 11 5 7Z', 'M5 7 2.5 7.5 4 5.5h3', 'M9 11l-.5 2.5 2-1.5V9', 'M5.5 10.5 3 13', circle(10, 6, 0.9)],
  flask: ['M6 2.5h4', 'M6.75 2.5v4L3 12.5a.75.75 0 0 0 .65 1h8.7a.75.75 0 0 0 .65-1L9.25 6.5v-4', 'M4.75 10h6.5'],
  bolt: ['M9 1.5 3.5 9h4L7 14.5 12.5 7h-4Z'],
  chart: ['M2.5 2.5v11h11', 'M5 10.5l2.5-3 2 2 3.5-4.5'],
  leaf: ['M13.5 2.5C6 2.5 2.5 6 2.5 10.5c0 1.5.5 2.5 1.5 3 4.5 0 9.5-3 9.5-11Z', 'M2.5 13.5 9 7'],
  heart: ['M8 13.5S2 10 2 5.75A3 3 0 0 1 8 4.5a3 3 0 0 1 6 1.25C14 10 8 13.5 8 13.5Z'],
  lock: [rect(3, 7, 10, 6.5, 1.5), 'M5.5 7V5a2.5 2.5 0 0 1 5 0v2']
};

export const repositoryIconLabels: Record<RepositoryDrawing, string> = {
  repository: 'Dépôt (par défaut)',
  code: 'Code',
  terminal: 'Terminal',
  globe: 'Site web',
  server: 'Serveur',
  database: 'Base de données',
  cloud: 'Nuage',
  mobile: 'Application mobile',
  desktop: 'Ordinateur',
  package: 'Paquet',
  document: 'Documentation',
  rocket: 'Fusée',
  flask: 'Expérience',
  bolt: 'Éclair',
  chart: 'Graphique',
  leaf: 'Feuille',
  heart: 'Cœur',
  lock: 'Sécurité'
};

/** The drawing of a built-in name; the default one for anything else. */
export function drawingOf(name: string | null | undefined): RepositoryDrawing {
  return name && name in repositoryIconPaths ? (name as RepositoryDrawing) : 'repository';
}
