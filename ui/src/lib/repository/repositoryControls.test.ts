import { describe, expect, it, vi } from 'vitest';
import type { LocalBranch, RebaseCandidate, SubmoduleEntry, WorktreeEntry } from '$lib/logic/types';
import { isInsideRelativePath } from '$lib/logic/paths';
import { commitMenu, sidebarMenu, type MenuActions, type MenuState } from './menus';
import { checkNameAnswer, initialNameAnswer, refNameProblem, remoteUrlProblem, lfsPatternProblem, type NameRequest } from './nameRequests';
import { messageChanged, pushedNote, readReword } from './rewrite';

const branch = (name: string, isCurrent = false): LocalBranch => ({
  name,
  target: `${name}-id`,
  shortTarget: name.slice(0, 3),
  upstream: null,
  ahead: 0,
  behind: 0,
  isCurrent
});

describe('name dialog checks', () => {
  const values = (request: NameRequest, over: Partial<ReturnType<typeof initialNameAnswer>>) => ({ ...initialNameAnswer(request), ...over });
  const create: NameRequest = { kind: 'createBranch', start: 'abc', startLabel: 'main (abc)' };

  it.each([
    ['feature/x', null, true],
    ['feature/.x', refNameProblem, false],
    ['x.lock', refNameProblem, false],
    ['a..b', refNameProblem, false],
    ['a b', refNameProblem, false],
    ['HEAD', refNameProblem, false],
    ['', null, false],
    ['  feature/y  ', null, true]
  ])('branch name %j', (name, problem, acceptable) => {
    expect(checkNameAnswer(create, values(create, { name }), null)).toMatchObject({ problem, acceptable });
  });

  it.each([
    ['ftp://host/r.git', remoteUrlProblem, false],
    ['ext::sh -c touch% /tmp/x', remoteUrlProblem, false],
    ['../other', null, true],
    ['git@example.com:team/r.git', null, true],
    ['https://example.com/r.git', null, true]
  ])('remote address %j', (url, problem, acceptable) => {
    const request: NameRequest = { kind: 'addRemote', suggestedName: 'origin' };
    expect(checkNameAnswer(request, values(request, { url }), null)).toMatchObject({ problem, acceptable });
  });

  it.each([
    ['#x', lfsPatternProblem, false],
    ['-x', lfsPatternProblem, false],
    ['*.psd', null, true]
  ])('LFS pattern %j', (pattern, problem, acceptable) => {
    const request: NameRequest = { kind: 'lfsTrack' };
    expect(checkNameAnswer(request, values(request, { pattern }), null)).toMatchObject({ problem, acceptable });
  });

  it('refuses an unchanged rename or address, and shows the back end’s refusal last', () => {
    const rename: NameRequest = { kind: 'renameBranch', name: 'main' };
    expect(initialNameAnswer(rename).name).toBe('main');
    expect(checkNameAnswer(rename, values(rename, { name: ' main ' }), null).acceptable).toBe(false);
    expect(checkNameAnswer(rename, values(rename, { name: 'trunk' }), 'Ce nom est déjà utilisé.')).toMatchObject({
      problem: 'Ce nom est déjà utilisé.',
      acceptable: true
    });
    expect(checkNameAnswer(rename, values(rename, { name: 'a b' }), 'Ce nom est déjà utilisé.').problem).toBe(refNameProblem);
    const edit: NameRequest = { kind: 'editRemoteUrl', name: 'origin', url: 'https://h/r.git' };
    expect(checkNameAnswer(edit, initialNameAnswer(edit), null).acceptable).toBe(false);
    const stash: NameRequest = { kind: 'stash' };
    expect(checkNameAnswer(stash, initialNameAnswer(stash), null).acceptable).toBe(true);
  });
});

describe('menus', () => {
  const spies = new Map<string, ReturnType<typeof vi.fn>>();
  const actions = new Proxy({}, { get: (_t, name: string) => spies.get(name) ?? spies.set(name, vi.fn()).get(name) }) as MenuActions;
  const state = (over: Partial<MenuState> = {}): MenuState => ({
    current: branch('main', true),
    remotes: ['origin', 'backup'],
    operationBusy: false,
    remoteBusy: false,
    ...over
  });
  const shape = (menu: ReturnType<typeof sidebarMenu>) => [menu.label, menu.items.map((item) => `${item.label}${item.disabled ? ' (off)' : ''}`)];

  it('lists the branch menus in order, with the current branch’s own entries disabled', () => {
    expect(shape(sidebarMenu({ kind: 'local', branch: branch('main', true) }, state(), actions))).toEqual([
      'Actions de la branche main',
      [
        'Changer vers cette branche (off)',
        'Fusionner dans main (off)',
        'Rebaser main sur cette référence… (off)',
        'Afficher seulement cette branche',
        'Nouvelle branche à partir d’ici…',
        'Renommer…',
        'Supprimer… (off)'
      ]
    ]);
    expect(shape(sidebarMenu({ kind: 'local', branch: branch('topic') }, state({ current: null }), actions))[1]).toEqual([
      'Changer vers cette branche',
      'Afficher seulement cette branche',
      'Nouvelle branche à partir d’ici…',
      'Renommer…',
      'Supprimer…'
    ]);
    const remote = { name: 'origin/topic', target: 't', shortTarget: 't' };
    expect(shape(sidebarMenu({ kind: 'remote', branch: remote, remote: 'origin' }, state({ remoteBusy: true, operationBusy: true }), actions))).toEqual([
      'Actions de la branche origin/topic',
      [
        'Récupérer et changer vers cette branche',
        'Fusionner dans main (off)',
        'Rebaser main sur cette référence… (off)',
        'Afficher seulement cette branche',
        'Nouvelle branche à partir d’ici…',
        'Supprimer du dépôt distant… (off)'
      ]
    ]);
  });

  it('offers one push per remote for a tag, none without remote', () => {
    const tag = { name: 'v1', target: 'v', shortTarget: 'v' };
    expect(shape(sidebarMenu({ kind: 'tag', tag }, state(), actions))[1]).toEqual([
      'Envoyer vers origin',
      'Envoyer vers backup',
      'Fusionner dans main',
      'Rebaser main sur cette référence…',
      'Nouvelle branche à partir d’ici…',
      'Supprimer…'
    ]);
    expect(shape(sidebarMenu({ kind: 'tag', tag }, state({ remotes: [] }), actions))[1][0]).toBe('Fusionner dans main');
  });

  it('disables what cannot be done on submodules and worktrees', () => {
    const submodule = (path: string, state_: SubmoduleEntry['state']): SubmoduleEntry => ({ path, shortId: 'a', state: state_ });
    expect(shape(sidebarMenu({ kind: 'submodule', submodule: submodule('lib', 'notInitialized') }, state(), actions))[1]).toEqual([
      'Initialiser',
      'Ouvrir comme dépôt (off)'
    ]);
    expect(shape(sidebarMenu({ kind: 'submodule', submodule: submodule('lib', 'modified') }, state(), actions))[1]).toEqual([
      'Mettre à jour',
      'Ouvrir comme dépôt'
    ]);
    expect(shape(sidebarMenu({ kind: 'submodule', submodule: submodule('../../etc', 'upToDate') }, state(), actions))[1][1]).toBe(
      'Ouvrir comme dépôt (off)'
    );
    const worktree = (over: Partial<WorktreeEntry>): WorktreeEntry => ({
      path: '/w',
      shortId: 'a',
      branch: 'x',
      isCurrent: false,
      isMain: false,
      locked: false,
      missing: false,
      ...over
    });
    const items = (over: Partial<WorktreeEntry>) => shape(sidebarMenu({ kind: 'worktree', worktree: worktree(over) }, state(), actions))[1];
    expect(items({})).toEqual(['Ouvrir', 'Retirer…']);
    expect(items({ isMain: true })).toEqual(['Ouvrir', 'Retirer… (off)']);
    expect(items({ isCurrent: true })).toEqual(['Ouvrir (off)', 'Retirer… (off)']);
    expect(items({ locked: true })).toEqual(['Ouvrir', 'Retirer… (off)']);
    expect(items({ missing: true })).toEqual(['Ouvrir (off)', 'Retirer…']);
  });

  it('builds the commit menu, its rewriting entries off while an operation is busy, and copies the full id', () => {
    const menu = commitMenu({ id: 'f'.repeat(40), shortId: 'fffffff' }, state({ operationBusy: true }), actions);
    expect(shape(menu)).toEqual([
      'Actions du commit fffffff',
      [
        'Nouvelle branche à partir d’ici…',
        'Nouveau tag ici…',
        'Reprendre ce commit ici (cherry-pick) (off)',
        'Annuler ce commit (revert) (off)',
        'Modifier le message… (off)',
        'Rebase interactif à partir d’ici… (off)',
        'Copier l’identifiant'
      ]
    ]);
    menu.items[6].run();
    expect(actions.copyId).toHaveBeenCalledWith('f'.repeat(40));
  });
});

describe('submodule paths opened as repositories', () => {
  it.each([
    ['lib', true],
    ['vendor/lib', true],
    ['/etc', false],
    ['../outside', false],
    ['a/../../b', false],
    ['./lib', false],
    ['a//b', false],
    ['', false],
    ['C:/x', false]
  ])('%j → %s', (path, inside) => expect(isInsideRelativePath(path)).toBe(inside));
});

describe('reword and rebase notes', () => {
  const candidate = (id: string, over: Partial<RebaseCandidate> = {}): RebaseCandidate => ({
    id,
    shortId: id,
    subject: `subject ${id}`,
    body: '',
    author: 'A',
    timestamp: 0,
    pushed: false,
    isMerge: false,
    ...over
  });

  it('never blocks HEAD; blocks an older commit behind merges, else behind tracked changes', () => {
    expect(readReword([candidate('head')], true)).toMatchObject({ following: 0, blocked: null, replayNote: null });
    expect(readReword([candidate('c'), candidate('b'), candidate('a')], false)).toMatchObject({
      commit: { id: 'a' },
      following: 2,
      blocked: null,
      replayNote: 'Les 2 commits qui suivent seront rejoués à l’identique (rebase) : leurs identifiants changeront.'
    });
    expect(readReword([candidate('b'), candidate('a')], true).blocked).toBe(
      'Validez ou mettez de côté vos modifications : les commits qui suivent doivent être rejoués.'
    );
    expect(readReword([candidate('b', { isMerge: true }), candidate('a')], true).blocked).toBe(
      'Des fusions suivent ce commit : son message ne peut pas être modifié ici sans les défaire.'
    );
    expect(readReword([candidate('b'), candidate('a', { pushed: true })], false).pushedNote).toBe(
      'Ce commit est déjà envoyé : il faudra ensuite remplacer l’historique distant (push forcé).'
    );
  });

  it('counts only real changes of the message, and names how many commits were sent', () => {
    const first = { subject: 'Fix', body: 'Body' };
    expect(messageChanged('  Fix ', 'Body\n', first)).toBe(false);
    expect(messageChanged('Fix it', 'Body', first)).toBe(true);
    expect(pushedNote([candidate('a')])).toBeNull();
    expect(pushedNote([candidate('a', { pushed: true })])).toBe('1 commit a déjà été envoyé : il faudra remplacer l’historique distant.');
    expect(pushedNote([candidate('a', { pushed: true }), candidate('b', { pushed: true })])).toBe(
      '2 commits ont déjà été envoyés : il faudra remplacer l’historique distant.'
    );
  });
});
