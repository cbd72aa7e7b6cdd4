// The interactive-rebase plan, conflict counts and side names, the banner of an operation in
// progress, transfer and submodule labels, and small reference helpers.

import { formatNumber } from './text';
import type {
  ConflictSegment,
  OperationKind,
  ProgressStage,
  RebaseAction,
  RebaseCandidate,
  RebaseStepDto,
  RepositoryRefs,
  SubmoduleState
} from './types';

/** The actions of the plan's action menu, in menu order. */
export const rebaseActions: readonly { value: RebaseAction; label: string }[] = [
  { value: 'pick', label: 'Garder' },
  { value: 'reword', label: 'Modifier le message' },
  { value: 'squash', label: 'Fusionner au précédent' },
  { value: 'fixup', label: 'Fusionner, sans son message' },
  { value: 'drop', label: 'Retirer' }
];

/** One line of the plan being edited; the plan runs newest commit first, as the candidates. */
export interface PlanStep {
  commit: RebaseCandidate;
  action: RebaseAction;
  /** The commit's message, edited when the action is reword. */
  message: string;
}

export function initialPlan(candidates: readonly RebaseCandidate[]): PlanStep[] {
  return candidates.map((commit) => ({
    commit,
    action: 'pick',
    message: commit.body === '' ? commit.subject : commit.subject + '\n\n' + commit.body
  }));
}

export function moveStep(plan: readonly PlanStep[], from: number, to: number): PlanStep[] {
  if (from === to || to < 0 || to >= plan.length || plan[from] === undefined) return plan.slice();
  const next = plan.slice();
  const [step] = next.splice(from, 1);
  next.splice(to, 0, step);
  return next;
}

/** Why the plan cannot run, or null. The rules are walked from the oldest commit. */
export function planProblem(plan: readonly PlanStep[]): string | null {
  if (plan.some((step) => step.commit.isMerge)) {
    return 'Ces commits contiennent une fusion : ils ne peuvent pas être réécrits un par un.';
  }
  let kept = false;
  for (let index = plan.length - 1; index >= 0; index--) {
    const { action, commit, message } = plan[index];
    switch (action) {
      case 'pick':
        kept = true;
        break;
      case 'reword':
        if (message.trim() === '') return `Écrivez un message pour « ${commit.subject} ».`;
        kept = true;
        break;
      case 'squash':
      case 'fixup':
        if (!kept) return `« ${commit.subject} » n’a aucun commit précédent auquel se fusionner.`;
        break;
      case 'drop':
        break;
    }
  }
  return null;
}

/** Whether the plan would only replay the candidates as they are. */
export function planUnchanged(plan: readonly PlanStep[], candidates: readonly RebaseCandidate[]): boolean {
  return (
    plan.length === candidates.length &&
    plan.every((step, index) => step.action === 'pick' && step.commit.id === candidates[index].id)
  );
}

/** The plan as `run_interactive_rebase` takes it: oldest first. */
export function planSteps(plan: readonly PlanStep[]): RebaseStepDto[] {
  return plan
    .slice()
    .reverse()
    .map((step) => ({
      commit: step.commit.id,
      action: step.action,
      message: step.action === 'reword' ? step.message : null
    }));
}

export function conflictCount(segments: readonly ConflictSegment[] | null): number {
  return segments ? segments.filter((segment) => segment.kind === 'conflict').length : 0;
}

export function conflictProgressLabel(resolved: number, total: number): string {
  if (total === 1) return resolved >= 1 ? 'Conflit résolu' : '1 conflit';
  const plural = resolved > 1 ? 's' : '';
  return `${formatNumber(resolved)} conflit${plural} sur ${formatNumber(total)} résolu${plural}`;
}

export type ConflictBlock = Extract<ConflictSegment, { kind: 'conflict' }>;

/** The names of the two sides of a conflict, which depend on the operation that stopped. */
export function conflictSideLabels(operation: OperationKind, segment: ConflictBlock): { ours: string; theirs: string } {
  switch (operation) {
    case 'rebase':
      return { ours: 'Version de la base', theirs: 'Votre commit' };
    case 'cherryPick':
    case 'revert':
      return { ours: 'Votre version', theirs: 'Version appliquée' };
    default: {
      const label = segment.theirsLabel.trim();
      return { ours: 'Votre version', theirs: label === '' ? 'Version entrante' : `Version entrante (${label})` };
    }
  }
}

export interface OperationTexts {
  title: string;
  help: string;
  continue: string;
  abort: string;
  /** Whether Skip is offered. */
  skip: boolean;
}

const resolveThenContinue = 'Résolvez les conflits et indexez les fichiers, puis continuez.';

const operationBanners: Record<Exclude<OperationKind, 'none'>, OperationTexts> = {
  merge: {
    title: 'Fusion en cours',
    help: 'Résolvez les conflits et indexez les fichiers, puis terminez.',
    continue: 'Terminer la fusion',
    abort: 'Annuler la fusion',
    skip: false
  },
  rebase: { title: 'Rebase en cours', help: resolveThenContinue, continue: 'Continuer', abort: 'Annuler le rebase', skip: true },
  cherryPick: {
    title: 'Cherry-pick en cours',
    help: resolveThenContinue,
    continue: 'Continuer',
    abort: 'Annuler le cherry-pick',
    skip: true
  },
  revert: {
    title: 'Annulation d’un commit en cours',
    help: resolveThenContinue,
    continue: 'Continuer',
    abort: 'Abandonner l’annulation',
    skip: true
  }
};

/** The banner of an operation in progress; null when none is. */
export function operationTexts(operation: OperationKind): OperationTexts | null {
  return operation === 'none' ? null : operationBanners[operation];
}

const stageLabels: Record<ProgressStage, string> = {
  counting: 'Préparation sur le serveur',
  compressing: 'Compression sur le serveur',
  receiving: 'Réception des objets',
  resolving: 'Analyse des différences',
  writing: 'Envoi des objets',
  updating: 'Mise à jour des fichiers'
};

export function stageLabel(stage: ProgressStage): string {
  return stageLabels[stage];
}

const submoduleStateLabels: Record<SubmoduleState, string> = {
  notInitialized: 'Non initialisé',
  upToDate: 'À jour',
  modified: 'Autre commit',
  conflict: 'En conflit'
};

export function submoduleStateLabel(state: SubmoduleState): string {
  return submoduleStateLabels[state];
}

/** What the reference store holds before its first read. */
export function emptyRepositoryRefs(): RepositoryRefs {
  return { local: [], remotes: [], tags: [], stashes: [] };
}

/** The name of a remote branch without its remote, as its local branch would be called. */
export function withoutRemotePrefix(name: string, remote: string): string {
  return name.startsWith(remote + '/') ? name.slice(remote.length + 1) : name;
}

/** The user's text of a stash, or a French title for git's own "WIP on" line. */
export function stashTitle(message: string): string {
  const own = /^On [^:\n]+: ([\s\S]*)$/.exec(message);
  if (own) return own[1];
  const work = /^WIP on ([^:\n]+):/.exec(message);
  if (work) return `Sans titre, sur ${work[1]}`;
  return message;
}

/** The local branches that track a remote: the user's own branches for the forge watcher. */
export function trackedBranches(refs: RepositoryRefs): Set<string> {
  return new Set(refs.local.filter((branch) => branch.upstream !== null).map((branch) => branch.name));
}

/** A line of the context shown between conflict blocks, or the place of the lines left out. */
export type ContextLine = { kind: 'line'; text: string } | { kind: 'skipped'; count: number };

/**
 * The text between conflicts, shortened to the three lines next to each conflict: none are kept
 * before the first conflict at the file's start, nor after the last one at its end.
 */
export function conflictContext(text: string, first: boolean, last: boolean): ContextLine[] {
  const body = text.endsWith('\n') ? text.slice(0, -1) : text;
  if (text === '') return [];
  const lines = body.split('\n');
  const before = first ? 0 : 3;
  const after = last ? 0 : 3;
  const line = (text: string): ContextLine => ({ kind: 'line', text });
  if (lines.length <= before + after + 1) return lines.map(line);
  return [
    ...lines.slice(0, before).map(line),
    { kind: 'skipped', count: lines.length - before - after },
    ...lines.slice(lines.length - after).map(line)
  ];
}
