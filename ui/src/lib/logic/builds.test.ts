import { describe, expect, it } from 'vitest';
import { buildStateLabel } from './builds';

describe('buildStateLabel', () => {
  it.each([
    ['pending', 'En attente'],
    ['inProgress', 'En cours'],
    ['successful', 'Réussi'],
    ['failed', 'Échec'],
    ['stopped', 'Arrêté']
  ] as const)('%s is "%s"', (state, label) => {
    expect(buildStateLabel(state)).toBe(label);
  });
});
