// Pipelines, builds and checks at the forges: their states, summaries and durations.

import type { BuildState } from './types';

const buildStateLabels: Record<BuildState, string> = {
  pending: 'En attente',
  inProgress: 'En cours',
  successful: 'Réussi',
  failed: 'Échec',
  stopped: 'Arrêté'
};

export function buildStateLabel(state: BuildState): string {
  return buildStateLabels[state];
}
