// What the reword and interactive-rebase dialogs say about the commits they rewrite.

import { formatNumber } from '$lib/logic/text';
import type { RebaseCandidate } from '$lib/logic/types';

/** The note on commits already sent, or null when none is. */
export function pushedNote(candidates: readonly RebaseCandidate[]): string | null {
  const pushed = candidates.filter((candidate) => candidate.pushed).length;
  if (pushed === 0) return null;
  const lead = pushed === 1 ? '1 commit a déjà été envoyé' : `${formatNumber(pushed)} commits ont déjà été envoyés`;
  return `${lead} : il faudra remplacer l’historique distant.`;
}

export interface RewordReading {
  /** The edited commit: the last candidate, the `from` commit itself. */
  commit: RebaseCandidate;
  /** How many commits follow it and are replayed (0 for HEAD). */
  following: number;
  /** Why the message cannot be changed here, or null. */
  blocked: string | null;
  /** The replay note for an older commit, or null for HEAD. */
  replayNote: string | null;
  /** The forced-push note when a candidate is already on a remote, or null. */
  pushedNote: string | null;
}

export function readReword(candidates: readonly RebaseCandidate[], trackedChanges: boolean): RewordReading {
  const commit = candidates[candidates.length - 1];
  const following = candidates.length - 1;
  let blocked: string | null = null;
  if (following > 0) {
    if (candidates.some((candidate) => candidate.isMerge)) {
      blocked = 'Des fusions suivent ce commit : son message ne peut pas être modifié ici sans les défaire.';
    } else if (trackedChanges) {
      blocked = 'Validez ou mettez de côté vos modifications : les commits qui suivent doivent être rejoués.';
    }
  }
  const replayNote =
    following === 0
      ? null
      : following === 1
        ? 'Le commit qui suit sera rejoué à l’identique (rebase) : son identifiant changera.'
        : `Les ${formatNumber(following)} commits qui suivent seront rejoués à l’identique (rebase) : leurs identifiants changeront.`;
  return {
    commit,
    following,
    blocked,
    replayNote,
    pushedNote: candidates.some((candidate) => candidate.pushed)
      ? 'Ce commit est déjà envoyé : il faudra ensuite remplacer l’historique distant (push forcé).'
      : null
  };
}

/** Whether the message differs from the one read, spaces around either part aside. */
export function messageChanged(subject: string, body: string, first: { subject: string; body: string }): boolean {
  return subject.trim() !== first.subject.trim() || body.trim() !== first.body.trim();
}
