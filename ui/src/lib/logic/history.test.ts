import { describe, expect, it } from 'vitest';
import {
  conflictContext,
  conflictCount,
  conflictProgressLabel,
  conflictSideLabels,
  emptyRepositoryRefs,
  initialPlan,
  moveStep,
  operationTexts,
  planProblem,
  planSteps,
  planUnchanged,
  rebaseActions,
  stageLabel,
  stashTitle,
  submoduleStateLabel,
  trackedBranches,
  withoutRemotePrefix,
  type ConflictBlock,
  type PlanStep
} from './history';
import type { LocalBranch, RebaseAction, RebaseCandidate } from './types';

function candidate(subject: string, fields: Partial<RebaseCandidate> = {}): RebaseCandidate {
  return {
    id: subject.padEnd(40, '0'),
    shortId: subject.slice(0, 7),
    subject,
    body: '',
    author: 'Ada',
    timestamp: 0,
    pushed: false,
    isMerge: false,
    ...fields
  };
}

// Newest first, as the candidate list: C is HEAD, A the chosen commit.
const candidates = [candidate('C'), candidate('B', { body: 'Pourquoi B.' }), candidate('A')];

/** A plan from the newest action to the oldest. */
function plan(...actions: RebaseAction[]): PlanStep[] {
  return initialPlan(candidates).map((step, index) => ({ ...step, action: actions[index] }));
}

describe('rebase plan', () => {
  it('initialPlan picks every candidate with its full message', () => {
    expect(initialPlan(candidates).map((step) => [step.commit.subject, step.action, step.message])).toEqual([
      ['C', 'pick', 'C'],
      ['B', 'pick', 'B\n\nPourquoi B.'],
      ['A', 'pick', 'A']
    ]);
    expect(rebaseActions.map((action) => action.label)).toEqual([
      'Garder',
      'Modifier le message',
      'Fusionner au précédent',
      'Fusionner, sans son message',
      'Retirer'
    ]);
  });

  it('moveStep moves one step and ignores moves it cannot make', () => {
    const steps = initialPlan(candidates);
    const subjects = (moved: PlanStep[]) => moved.map((step) => step.commit.subject).join('');
    expect(subjects(moveStep(steps, 0, 2))).toBe('BAC');
    expect(subjects(moveStep(steps, 2, 0))).toBe('ACB');
    expect(subjects(moveStep(steps, 1, 1))).toBe('CBA');
    expect(subjects(moveStep(steps, 1, 3))).toBe('CBA');
    expect(subjects(moveStep(steps, 5, 0))).toBe('CBA');
    expect(subjects(steps)).toBe('CBA');
  });

  it.each([
    ['all picks', plan('pick', 'pick', 'pick'), null],
    ['oldest is squash, newer picks', plan('pick', 'pick', 'squash'), '« A » n’a aucun commit précédent auquel se fusionner.'],
    ['drop then fixup from the oldest', plan('pick', 'fixup', 'drop'), '« B » n’a aucun commit précédent auquel se fusionner.'],
    ['pick, drop, fixup from the oldest', plan('fixup', 'drop', 'pick'), null],
    ['everything dropped', plan('drop', 'drop', 'drop'), null],
    ['a reword as the kept commit', plan('squash', 'reword', 'drop'), null]
  ])('planProblem: %s', (_, steps, problem) => {
    expect(planProblem(steps)).toBe(problem);
  });

  it('refuses a reword with a blank message, naming the subject', () => {
    const steps = plan('pick', 'reword', 'pick');
    steps[1] = { ...steps[1], message: '  \n ' };
    expect(planProblem(steps)).toBe('Écrivez un message pour « B ».');
  });

  it('refuses any plan holding a merge first', () => {
    const steps = initialPlan([candidate('M', { isMerge: true }), candidate('A')]);
    steps[1] = { ...steps[1], action: 'squash' };
    expect(planProblem(steps)).toBe('Ces commits contiennent une fusion : ils ne peuvent pas être réécrits un par un.');
  });

  it('planUnchanged is false for any action but pick and once two picks are swapped', () => {
    expect(planUnchanged(initialPlan(candidates), candidates)).toBe(true);
    expect(planUnchanged(moveStep(initialPlan(candidates), 0, 1), candidates)).toBe(false);
    expect(planUnchanged(plan('pick', 'drop', 'pick'), candidates)).toBe(false);
  });

  it('planSteps sends the oldest first, a message only for reword', () => {
    const steps = plan('fixup', 'reword', 'pick');
    steps[1] = { ...steps[1], message: 'B, mieux dit' };
    expect(planSteps(steps)).toEqual([
      { commit: candidates[2].id, action: 'pick', message: null },
      { commit: candidates[1].id, action: 'reword', message: 'B, mieux dit' },
      { commit: candidates[0].id, action: 'fixup', message: null }
    ]);
  });
});

describe('conflicts', () => {
  const block = (theirsLabel: string): ConflictBlock => ({
    kind: 'conflict',
    ours: 'a',
    theirs: 'b',
    base: null,
    oursLabel: 'HEAD',
    theirsLabel
  });

  it('conflictCount counts conflict segments only', () => {
    expect(conflictCount([{ kind: 'text', text: 'x' }, block('f'), { kind: 'text', text: 'y' }, block('f')])).toBe(2);
    expect(conflictCount(null)).toBe(0);
  });

  it.each([
    [1, 1, 'Conflit résolu'],
    [0, 1, '1 conflit'],
    [1, 4, '1 conflit sur 4 résolu'],
    [0, 3, '0 conflit sur 3 résolu'],
    [2, 3, '2 conflits sur 3 résolus'],
    [1200, 1500, '1\u202f200 conflits sur 1\u202f500 résolus']
  ])('conflictProgressLabel(%i, %i) is "%s"', (resolved, total, label) => {
    expect(conflictProgressLabel(resolved, total)).toBe(label);
  });

  it.each([
    ['rebase', ' feature ', { ours: 'Version de la base', theirs: 'Votre commit' }],
    ['cherryPick', 'x', { ours: 'Votre version', theirs: 'Version appliquée' }],
    ['revert', 'x', { ours: 'Votre version', theirs: 'Version appliquée' }],
    ['merge', ' feature/login ', { ours: 'Votre version', theirs: 'Version entrante (feature/login)' }],
    ['merge', '  ', { ours: 'Votre version', theirs: 'Version entrante' }]
  ] as const)('conflictSideLabels of %s with "%s"', (operation, label, sides) => {
    expect(conflictSideLabels(operation, block(label))).toEqual(sides);
  });
});

describe('fixed texts', () => {
  it('operation banners', () => {
    expect(operationTexts('merge')).toEqual({
      title: 'Fusion en cours',
      help: 'Résolvez les conflits et indexez les fichiers, puis terminez.',
      continue: 'Terminer la fusion',
      abort: 'Annuler la fusion',
      skip: false
    });
    const help = 'Résolvez les conflits et indexez les fichiers, puis continuez.';
    expect(operationTexts('rebase')).toEqual({ title: 'Rebase en cours', help, continue: 'Continuer', abort: 'Annuler le rebase', skip: true });
    expect(operationTexts('cherryPick')).toEqual({
      title: 'Cherry-pick en cours',
      help,
      continue: 'Continuer',
      abort: 'Annuler le cherry-pick',
      skip: true
    });
    expect(operationTexts('revert')).toEqual({
      title: 'Annulation d’un commit en cours',
      help,
      continue: 'Continuer',
      abort: 'Abandonner l’annulation',
      skip: true
    });
    expect(operationTexts('none')).toBeNull();
  });

  it('transfer stages and submodule states', () => {
    expect((['counting', 'compressing', 'receiving', 'resolving', 'writing', 'updating'] as const).map(stageLabel)).toEqual([
      'Préparation sur le serveur',
      'Compression sur le serveur',
      'Réception des objets',
      'Analyse des différences',
      'Envoi des objets',
      'Mise à jour des fichiers'
    ]);
    expect((['notInitialized', 'upToDate', 'modified', 'conflict'] as const).map(submoduleStateLabel)).toEqual([
      'Non initialisé',
      'À jour',
      'Autre commit',
      'En conflit'
    ]);
  });
});

describe('reference helpers', () => {
  it.each([
    ['origin/feature/x', 'origin', 'feature/x'],
    ['upstream/main', 'origin', 'upstream/main'],
    ['origin-mirror/main', 'origin', 'origin-mirror/main']
  ])('withoutRemotePrefix(%s, %s) is %s', (name, remote, result) => {
    expect(withoutRemotePrefix(name, remote)).toBe(result);
  });

  it.each([
    ['WIP on main: 1a2b3c4 Ajoute la connexion', 'Sans titre, sur main'],
    ['On feature/x: à reprendre demain', 'à reprendre demain'],
    ['On main: première ligne\nseconde: ligne', 'première ligne\nseconde: ligne'],
    ['autosave', 'autosave'],
    ['on main: minuscule', 'on main: minuscule']
  ])('stashTitle(%j) is %j', (message, title) => {
    expect(stashTitle(message)).toBe(title);
  });

  it('trackedBranches names the local branches with an upstream', () => {
    const branch = (name: string, upstream: string | null): LocalBranch => ({
      name,
      target: '0'.repeat(40),
      shortTarget: '0000000',
      upstream,
      ahead: 0,
      behind: 0,
      isCurrent: false
    });
    const refs = { ...emptyRepositoryRefs(), local: [branch('main', 'origin/main'), branch('wip', null), branch('x', 'fork/x')] };
    expect([...trackedBranches(refs)]).toEqual(['main', 'x']);
    expect(emptyRepositoryRefs()).toEqual({ local: [], remotes: [], tags: [], stashes: [] });
  });
});

describe('conflictContext', () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `l${i + 1}`).join('\n') + '\n';
  const shown = (text: string, first: boolean, last: boolean) =>
    conflictContext(text, first, last).map((line) => (line.kind === 'line' ? line.text : `…${line.count}`));

  it.each([
    ['seven lines between two conflicts: whole', 7, false, false, ['l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l7']],
    ['eight lines: three, two left out, three', 8, false, false, ['l1', 'l2', 'l3', '…2', 'l6', 'l7', 'l8']],
    ['ten lines at the file start: the last three', 10, true, false, ['…7', 'l8', 'l9', 'l10']],
    ['four lines at the file start: whole', 4, true, false, ['l1', 'l2', 'l3', 'l4']],
    ['ten lines at the file end: the first three', 10, false, true, ['l1', 'l2', 'l3', '…7']]
  ] as const)('%s', (_name, count, first, last, expected) => {
    expect(shown(lines(count), first, last)).toEqual(expected);
  });

  it('keeps a last line without line break and an empty line inside, and shows nothing for no text', () => {
    expect(shown('a\n\nb', false, false)).toEqual(['a', '', 'b']);
    expect(shown('', false, false)).toEqual([]);
  });
});
