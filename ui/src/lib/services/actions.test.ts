import { describe, expect, it } from 'vitest';
import type {
  ExtrasGateway,
  HistoryGateway,
  ReferenceGateway,
  RemoteGateway,
  WorkingTreeGateway,
  WorkspaceGateway
} from '$lib/shell/gateways';
import type { CredentialsDto, FileChange, LocalBranch } from '$lib/logic/types';
import { ExtrasActions, HistoryActions, ReferenceActions, RemoteActions, WorkingTreeActions, WorkspaceActions, type CredentialsQuestion } from './actions';

type Answer = { fail: { code: string; message: string } } | { value: unknown };

/** A gateway that records every call and answers from a script per method (null when none). */
function fakeGateway<G>(script: Record<string, Answer[]> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const gateway = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        async (...args: unknown[]) => {
          calls.push([name, ...args]);
          const answer = script[name]?.shift();
          if (!answer) return null;
          if ('fail' in answer) throw answer.fail;
          return answer.value;
        }
    }
  ) as G;
  return { gateway, calls };
}

const refused = (code: string): Answer => ({ fail: { code, message: '' } });
const yes: Answer = { value: true };
const no: Answer = { value: false };

const file = (path: string, untracked = false, oldPath: string | null = null): FileChange =>
  ({ path, oldPath, status: untracked ? 'added' : 'modified', untracked, conflicted: false, additions: 0, deletions: 0 }) as FileChange;

describe('ReferenceActions', () => {
  it('stashes conflicting changes and switches again when the user agrees', async () => {
    const { gateway, calls } = fakeGateway<ReferenceGateway>({ switchBranch: [refused('localChangesConflict')], confirmAction: [yes] });
    await expect(new ReferenceActions(gateway, '/r').switchTo('feature')).resolves.toBe(true);
    expect(calls).toEqual([
      ['switchBranch', '/r', 'feature'],
      [
        'confirmAction',
        {
          title: 'Mettre vos modifications de côté ?',
          message:
            'Changer vers « feature » écraserait des modifications en cours. Elles peuvent être mises de côté dans un stash, pour les reprendre plus tard.',
          action: 'Mettre de côté et changer'
        }
      ],
      ['stashSave', '/r', 'Avant de passer à feature', true],
      ['switchBranch', '/r', 'feature']
    ]);
  });

  it('asks twice to delete an unmerged branch; declining the second keeps it', async () => {
    const { gateway, calls } = fakeGateway<ReferenceGateway>({ confirmAction: [yes, no], deleteBranch: [refused('branchNotMerged')] });
    await expect(new ReferenceActions(gateway, '/r').deleteBranch('old')).resolves.toBe(false);
    expect(calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Supprimer cette branche ?',
          message: 'La branche locale « old » sera supprimée. Ses fichiers ne sont pas touchés.',
          action: 'Supprimer la branche'
        }
      ],
      ['deleteBranch', '/r', 'old', false],
      [
        'confirmAction',
        {
          title: 'Cette branche n’a pas été fusionnée',
          message:
            '« old » contient des commits qui ne se trouvent sur aucune autre branche. Ils ne seront plus accessibles après la suppression.',
          action: 'Supprimer quand même'
        }
      ]
    ]);
  });

  it('passes other failures through unchanged, and a refusal at another step is not handled', async () => {
    const { gateway, calls } = fakeGateway<ReferenceGateway>({ switchBranch: [refused('unknownBranch')] });
    await expect(new ReferenceActions(gateway, '/r').switchTo('x')).rejects.toEqual({ code: 'unknownBranch', message: '' });
    const second = fakeGateway<ReferenceGateway>({ confirmAction: [yes], deleteBranch: [refused('localChangesConflict')] });
    await expect(new ReferenceActions(second.gateway, '/r').deleteBranch('x')).rejects.toMatchObject({ code: 'localChangesConflict' });
    expect(calls).toHaveLength(1);
  });

  it('asks the tag and stash questions; checks out a remote branch by tracking it or switching', async () => {
    const { gateway, calls } = fakeGateway<ReferenceGateway>({ confirmAction: [yes, yes] });
    const actions = new ReferenceActions(gateway, '/r');
    await actions.deleteTag('v1');
    await actions.dropStash({ index: 2, id: 'abc', message: 'WIP on main: 123 work', timestamp: 0 });
    const refs = { local: [{ name: 'main' } as LocalBranch], remotes: [], tags: [], stashes: [] };
    await actions.checkoutRemote({ name: 'origin/feature/x', target: '', shortTarget: '' }, 'origin', refs);
    await actions.checkoutRemote({ name: 'origin/main', target: '', shortTarget: '' }, 'origin', refs);
    expect(calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Supprimer ce tag ?',
          message: 'Le tag local « v1 » sera supprimé. Le commit qu’il désigne n’est pas touché.',
          action: 'Supprimer le tag'
        }
      ],
      ['deleteTag', '/r', 'v1'],
      [
        'confirmAction',
        {
          title: 'Supprimer ce stash ?',
          message: 'Les modifications mises de côté dans « Sans titre, sur main » seront définitivement perdues.',
          action: 'Supprimer le stash'
        }
      ],
      ['stashApply', '/r', 2, 'abc', 'drop'],
      ['trackRemoteBranch', '/r', 'origin/feature/x'],
      ['switchBranch', '/r', 'main']
    ]);
  });
});

describe('RemoteActions', () => {
  function remote(script: Record<string, Answer[]>, answers: (CredentialsDto | null)[] = []) {
    const { gateway, calls } = fakeGateway<RemoteGateway>(script);
    const questions: CredentialsQuestion[] = [];
    const actions = new RemoteActions(gateway, '/r', async (question) => {
      questions.push(question);
      return answers.shift() ?? null;
    });
    return { actions, calls, questions };
  }
  const ana: CredentialsDto = { username: 'ana', password: 'pw', save: false };
  const ana2: CredentialsDto = { username: 'ana', password: 'pw2', save: true };

  it('asks for credentials with rejected false, then true, and gives up when the prompt closes', async () => {
    const { actions, calls, questions } = remote({ fetch: [refused('authRequired'), refused('authRequired')] }, [ana]);
    await expect(actions.fetch('echange-1')).resolves.toBe('abandoned');
    expect(questions).toEqual([
      { purpose: 'récupérer les changements', rejected: false },
      { purpose: 'récupérer les changements', rejected: true }
    ]);
    expect(calls).toEqual([
      ['fetch', '/r', null, 'echange-1'],
      ['fetch', '/r', ana, 'echange-1']
    ]);
  });

  it('publishes a branch without upstream on origin, and abandons at once without remotes', async () => {
    const branch = { name: 'topic', upstream: null } as LocalBranch;
    const { actions, calls } = remote({ confirmAction: [yes] });
    await expect(actions.push(branch, ['upstream', 'origin'], 'echange-2')).resolves.toBe('done');
    expect(calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Publier cette branche ?',
          message: 'La branche « topic » n’existe pas encore à distance. Elle sera créée sur « origin », et suivie ensuite.',
          action: 'Publier la branche'
        }
      ],
      ['push', '/r', { kind: 'publish', remote: 'origin', branch: 'topic' }, null, 'echange-2']
    ]);
    const lonely = remote({});
    await expect(lonely.actions.push(branch, [], 'echange-3')).resolves.toBe('abandoned');
    expect(lonely.calls).toEqual([]);
  });

  it('offers to replace the remote history after a rejected push, reusing accepted credentials', async () => {
    const { actions, calls, questions } = remote({ push: [refused('authRequired'), refused('pushRejected')], confirmAction: [yes] }, [ana2]);
    const current = { name: 'main', upstream: 'origin/main' } as LocalBranch;
    await expect(actions.push(current, ['origin'], 'op')).resolves.toBe('done');
    expect(questions).toHaveLength(1);
    expect(calls[2]).toEqual([
      'confirmAction',
      {
        title: 'Envoi refusé par le dépôt distant',
        message:
          'Le dépôt distant contient des commits absents d’ici. Le plus souvent, il faut d’abord les récupérer avec Pull.\n\nSi vous avez modifié votre historique exprès, par exemple le dernier commit, vous pouvez le remplacer. Git refusera si quelqu’un a envoyé autre chose entre-temps.',
        action: 'Remplacer l’historique distant'
      }
    ]);
    expect(calls[3]).toEqual(['push', '/r', { kind: 'forceWithLease' }, ana2, 'op']);
  });

  it('asks to merge divergent branches; declining abandons', async () => {
    const { actions, calls } = remote({ pull: [refused('divergentBranches')], confirmAction: [no] });
    await expect(actions.pull('op')).resolves.toBe('abandoned');
    expect(calls).toEqual([
      ['pull', '/r', 'default', null, 'op'],
      [
        'confirmAction',
        {
          title: 'Fusionner les changements ?',
          message:
            'Votre branche et la branche distante ont chacune des commits que l’autre n’a pas. Un commit de fusion peut les réunir.',
          action: 'Fusionner'
        }
      ]
    ]);
  });

  it('deletes origin/feature/x as feature/x; aborts none silently; asks the abort and remote questions', async () => {
    const { actions, calls } = remote({ confirmAction: [yes, yes, yes] });
    await actions.deleteRemoteBranch('origin/feature/x', 'origin', 'op');
    await expect(actions.abortOperation('none')).resolves.toBe(false);
    await actions.abortOperation('revert');
    await actions.removeRemote('fork');
    expect(calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Supprimer cette branche distante ?',
          message: 'La branche « feature/x » sera supprimée de « origin », pour tout le monde.',
          action: 'Supprimer la branche distante'
        }
      ],
      ['push', '/r', { kind: 'deleteBranch', remote: 'origin', branch: 'feature/x' }, null, 'op'],
      [
        'confirmAction',
        {
          title: 'Abandonner l’annulation ?',
          message: 'La branche revient à son état d’avant cette opération. Les conflits déjà résolus seront perdus.',
          action: 'Abandonner l’annulation'
        }
      ],
      ['abortOperation', '/r', 'revert'],
      [
        'confirmAction',
        {
          title: 'Retirer ce dépôt distant ?',
          message: 'Wrenlock oubliera « fork » pour ce dépôt, avec ses branches distantes. Rien n’est supprimé sur le serveur.',
          action: 'Retirer le dépôt distant'
        }
      ],
      ['removeRemote', '/r', 'fork']
    ]);
  });
});

describe('ExtrasActions', () => {
  it('asks to force the removal of a dirty detached worktree, named after its folder', async () => {
    const { gateway, calls } = fakeGateway<ExtrasGateway>({ confirmAction: [yes, yes], removeWorktree: [refused('worktreeDirty')] });
    const worktree = { path: '/src/app-hotfix/', branch: null, shortId: 'a', isCurrent: false, isMain: false, locked: false, missing: false };
    await expect(new ExtrasActions(gateway, '/r').removeWorktree(worktree)).resolves.toBe(true);
    expect(calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Retirer ce worktree ?',
          message: 'Le dossier « /src/app-hotfix/ » sera supprimé. La branche « app-hotfix » et ses commits sont conservés.',
          action: 'Retirer le worktree'
        }
      ],
      ['removeWorktree', '/r', '/src/app-hotfix/', false],
      [
        'confirmAction',
        {
          title: 'Ce worktree contient des modifications',
          message:
            'Le dossier « /src/app-hotfix/ » contient des modifications non validées ou des fichiers non suivis. Ils seront définitivement perdus.',
          action: 'Tout supprimer'
        }
      ],
      ['removeWorktree', '/r', '/src/app-hotfix/', true]
    ]);
  });
});

describe('the other questions', () => {
  it('asks before rebasing, skipping a commit and untracking an LFS pattern; declined, nothing is sent', async () => {
    const history = fakeGateway<HistoryGateway>({ confirmAction: [yes, no] });
    const actions = new HistoryActions(history.gateway, '/r');
    await expect(actions.rebaseOnto('main', 'topic')).resolves.toBe(true);
    await expect(actions.rebaseOnto('main', 'topic')).resolves.toBe(false);
    await actions.merge('feature');
    expect(history.calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Rebaser topic sur main ?',
          message:
            'Les commits propres à « topic » seront réécrits au-dessus de « main ». S’ils ont déjà été envoyés, il faudra remplacer l’historique distant.',
          action: 'Rebaser'
        }
      ],
      ['rebaseOnto', '/r', 'main'],
      ['confirmAction', expect.anything()],
      ['merge', '/r', 'feature']
    ]);

    const remote = fakeGateway<RemoteGateway>({ confirmAction: [yes] });
    await new RemoteActions(remote.gateway, '/r', async () => null).skipOperation('rebase');
    expect(remote.calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Passer ce commit ?',
          message: 'Ce commit ne sera pas appliqué, et les modifications en conflit seront perdues.',
          action: 'Passer ce commit'
        }
      ],
      ['skipOperation', '/r', 'rebase']
    ]);

    const extras = fakeGateway<ExtrasGateway>({ confirmAction: [no] });
    await expect(new ExtrasActions(extras.gateway, '/r').lfsUntrack('*.psd')).resolves.toBe(false);
    expect(extras.calls).toEqual([
      [
        'confirmAction',
        {
          title: 'Ne plus suivre ce motif ?',
          message: 'Les prochains fichiers « *.psd » ne passeront plus par Git LFS. Ceux déjà enregistrés ne changent pas.',
          action: 'Ne plus suivre'
        }
      ]
    ]);
  });
});

describe('WorkingTreeActions', () => {
  it.each([
    [
      [file('a.txt')],
      {
        title: 'Annuler ces modifications ?',
        message: 'Les modifications non indexées de « a.txt » seront définitivement perdues.',
        action: 'Annuler les modifications'
      },
      ['a.txt'],
      []
    ],
    [
      [file('n.txt', true)],
      {
        title: 'Supprimer ce fichier ?',
        message: '« n.txt » n’est pas suivi par Git : il sera supprimé définitivement.',
        action: 'Supprimer le fichier'
      },
      [],
      ['n.txt']
    ],
    [
      [file('a'), file('b'), file('n', true)],
      {
        title: 'Annuler les modifications de 3 fichiers ?',
        message:
          'Les modifications non indexées de 2 fichiers seront définitivement perdues. Un fichier non suivi par Git sera supprimé définitivement.',
        action: 'Tout annuler'
      },
      ['a', 'b'],
      ['n']
    ],
    [
      [file('n', true), file('m', true)],
      {
        title: 'Annuler les modifications de 2 fichiers ?',
        message: '2 fichiers non suivis par Git seront supprimés définitivement.',
        action: 'Tout annuler'
      },
      [],
      ['n', 'm']
    ]
  ])('discarding %# asks its question and sends tracked and untracked apart', async (files, question, tracked, untracked) => {
    const { gateway, calls } = fakeGateway<WorkingTreeGateway>({ confirmDiscard: [yes] });
    await expect(new WorkingTreeActions(gateway, '/r').discardFiles(files)).resolves.toBe(true);
    expect(calls).toEqual([
      ['confirmDiscard', question],
      ['discard', '/r', tracked, untracked]
    ]);
  });

  it('stages both sides of a move, sends nothing for no files, and asks only before discarding lines', async () => {
    const { gateway, calls } = fakeGateway<WorkingTreeGateway>({ confirmDiscard: [no] });
    const actions = new WorkingTreeActions(gateway, '/r');
    await actions.stageFile(file('new.txt', false, 'old.txt'));
    await actions.stageFiles([]);
    await actions.unstageFiles([]);
    await expect(actions.discardFiles([])).resolves.toBe(false);
    await actions.applyToLines(file('a.txt'), 'stage', [], 'f1');
    await expect(actions.applyToLines(file('a.txt'), 'discard', [{ old: 1, new: null }] as never, 'f2')).resolves.toBe(false);
    expect(calls).toEqual([
      ['stage', '/r', { kind: 'paths', paths: ['new.txt', 'old.txt'] }],
      ['applyLines', '/r', 'a.txt', 'stage', [], 'f1'],
      [
        'confirmDiscard',
        {
          title: 'Annuler 1 ligne ?',
          message: 'Ces modifications de « a.txt » seront définitivement perdues.',
          action: 'Annuler les lignes'
        }
      ]
    ]);
  });
});

describe('WorkspaceActions', () => {
  it('asks before using a non-empty folder; refused, nothing else is sent', async () => {
    const { gateway, calls } = fakeGateway<WorkspaceGateway>({
      pickDirectory: [{ value: '/home/ana/full' }],
      createRepository: [refused('directoryNotEmpty')],
      confirmNonEmptyFolder: [no]
    });
    await expect(new WorkspaceActions(gateway).createRepository()).resolves.toBeNull();
    expect(calls).toEqual([
      ['pickDirectory', 'Choisir le dossier du nouveau dépôt'],
      ['createRepository', '/home/ana/full', false],
      ['confirmNonEmptyFolder', '/home/ana/full']
    ]);
  });

  it('imports the chosen image, and nothing when none is chosen', async () => {
    const { gateway, calls } = fakeGateway<WorkspaceGateway>({
      pickImage: [{ value: '/img/a.png' }, { value: null }],
      importRepositoryIcon: [{ value: { file: 'a.png', src: 'data:' } }]
    });
    const actions = new WorkspaceActions(gateway);
    await expect(actions.importIcon()).resolves.toEqual({ file: 'a.png', src: 'data:' });
    await expect(actions.importIcon()).resolves.toBeNull();
    expect(calls).toEqual([
      ['pickImage', 'Choisir une image'],
      ['importRepositoryIcon', '/img/a.png'],
      ['pickImage', 'Choisir une image']
    ]);
  });
});
