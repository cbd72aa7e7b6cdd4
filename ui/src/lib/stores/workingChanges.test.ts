import { describe, expect, it } from 'vitest';
import type { WorkingTreeGateway } from '$lib/shell/gateways';
import { fileChange, workingChanges } from '$lib/logic/testFixtures';
import { emptyCommitDraft, pickOne, type WorkingSelection } from '$lib/logic/working';
import type { DiffHunk, WorkingChanges, WorkingDiff } from '$lib/logic/types';
import { WorkingChangesStore, noLines } from './workingChanges.svelte';

type Handler = (...args: never[]) => unknown;

interface Held {
  args: unknown[];
  resolve: (value: unknown) => void;
  reject: (failure: unknown) => void;
}

/**
 * A working-tree gateway over lists the test sets. `hold(name)` makes the next calls of that
 * method wait until the test settles them, in any order.
 */
function backend(initial: WorkingChanges, answers: Partial<Record<keyof WorkingTreeGateway, Handler>> = {}) {
  const state = { changes: initial };
  const calls: [string, ...unknown[]][] = [];
  const held = new Map<string, Held[]>();
  const holding = new Set<string>();
  const gateway = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (...args: unknown[]) => {
          calls.push([name, ...args]);
          if (holding.has(name)) {
            return new Promise((resolve, reject) => {
              const list = held.get(name) ?? [];
              list.push({ args, resolve, reject });
              held.set(name, list);
            });
          }
          const answer = (answers as Record<string, Handler | undefined>)[name];
          if (answer) return Promise.resolve().then(() => (answer as (...a: unknown[]) => unknown)(...args));
          if (name === 'workingChanges') return Promise.resolve(state.changes);
          if (name === 'workingDiff') return Promise.resolve(textDiff(`${(args[1] as WorkingSelection).file.path}`));
          if (name === 'confirmDiscard') return Promise.resolve(true);
          return Promise.resolve(null);
        }
    }
  ) as WorkingTreeGateway;
  return {
    gateway,
    state,
    calls,
    names: () => calls.map(([name]) => name),
    of: (name: string) => calls.filter(([called]) => called === name).map(([, ...args]) => args),
    hold: (name: string) => holding.add(name),
    release: (name: string) => holding.delete(name),
    held: (name: string) => held.get(name) ?? []
  };
}

const hunk = (header: string, kinds: ('context' | 'added' | 'removed')[]): DiffHunk => ({
  header,
  lines: kinds.map((kind, index) => ({ kind, oldLine: index + 1, newLine: index + 1, content: `${kind} ${index}` }))
});

function textDiff(fingerprint: string, hunks: DiffHunk[] = [hunk('@@ -1,3 +1,3 @@', ['context', 'removed', 'added'])]): WorkingDiff {
  return { diff: { kind: 'text', hunks }, fingerprint, linesSelectable: true };
}

const refusal = (code: string) => ({ code, message: '' });

const a = fileChange('a.txt');
const b = fileChange('b.txt');
const c = fileChange('c.txt');
const fresh = fileChange('neuf.txt', { status: 'added', untracked: true });

function open(initial: WorkingChanges, answers: Parameters<typeof backend>[1] = {}, selection: WorkingSelection | null = null) {
  const fake = backend(initial, answers);
  let changed = 0;
  const store = new WorkingChangesStore(fake.gateway, '/r/app', emptyCommitDraft(), selection, () => (changed += 1));
  return { store, ...fake, changed: () => changed };
}

async function active(initial: WorkingChanges, answers: Parameters<typeof backend>[1] = {}, selection: WorkingSelection | null = null) {
  const opened = open(initial, answers, selection);
  await opened.store.setActive(true);
  opened.calls.length = 0;
  return opened;
}

describe('reading', () => {
  it('shows the first unstaged file at once, else the first staged one, else nothing', async () => {
    for (const [changes, shown] of [
      [workingChanges([c], [b, a]), 'unstaged\0b.txt'],
      [workingChanges([c], []), 'staged\0c.txt'],
      [workingChanges([], []), '']
    ] as const) {
      const { store, of } = open(changes);
      await store.setActive(true);
      expect(store.loaded).toBe(true);
      expect(store.shownKey).toBe(shown);
      expect(of('workingDiff').map(([, target, full]) => [(target as WorkingSelection).file.path, full])).toEqual(
        shown ? [[shown.split('\0')[1], false]] : []
      );
    }
  });

  it('an inactive store reads the lists but shows no diff; switching to active reads again', async () => {
    const { store, names } = open(workingChanges([], [a]));
    await store.refresh();
    expect(store.changes.unstaged).toEqual([a]);
    expect(store.selected).toBeNull();
    expect(names()).toEqual(['workingChanges']);
    await store.setActive(true);
    expect(store.shownKey).toBe('unstaged\0a.txt');
    expect(names()).toEqual(['workingChanges', 'workingChanges', 'workingDiff']);
  });

  it('switching to active while a read is under way lets that read show the diff', async () => {
    const { store, hold, release, held, names } = open(workingChanges([], [a]));
    hold('workingChanges');
    const reading = store.refresh();
    void store.setActive(true);
    release('workingChanges');
    held('workingChanges')[0].resolve(workingChanges([], [a]));
    await reading;
    expect(names()).toEqual(['workingChanges', 'workingDiff']);
    expect(store.shownKey).toBe('unstaged\0a.txt');
  });

  it('folds refreshes asked during a read into one more read', async () => {
    const { store, hold, release, held, of } = open(workingChanges([], [a]));
    hold('workingChanges');
    const first = store.refresh();
    void store.refresh();
    void store.refresh();
    release('workingChanges');
    held('workingChanges')[0].resolve(workingChanges([], [a]));
    await first;
    expect(of('workingChanges')).toHaveLength(2);
  });

  it('keeps the lists on a failed read, shows the failure, and clears it with the next good read', async () => {
    let fail = false;
    const { store } = await active(workingChanges([], [a]), {
      workingChanges: () => (fail ? Promise.reject(refusal('notRepository')) : workingChanges([], [a]))
    });
    const shown = store.changes;
    fail = true;
    await store.refresh();
    expect([store.loaded, store.failure]).toEqual([true, 'Ce dossier n’est pas un dépôt Git.']);
    expect(store.changes).toBe(shown);
    fail = false;
    await store.refresh();
    expect(store.failure).toBeNull();
  });

  it('a good read leaves the failure of an action on screen', async () => {
    const { store } = await active(workingChanges([], [a]), { stage: () => Promise.reject(refusal('staleDiff')) });
    await store.stageFile(a);
    await store.refresh();
    expect(store.failure).toBe('Ce fichier a changé entre-temps : vérifiez la différence, puis recommencez.');
  });

  it('a read that finds the same lists leaves them as they were, so that nothing is drawn again', async () => {
    const { store, state } = await active(workingChanges([a], [b, c]));
    const shown = store.changes;
    state.changes = workingChanges([a], [b, c]);
    await store.refresh();
    expect(store.changes).toBe(shown);
    state.changes = workingChanges([a], [b]);
    await store.refresh();
    expect([store.changes === shown, store.changes.staged === shown.staged]).toEqual([false, true]);
  });

  it('trims the pick to the files still listed, keeping the same pick when nothing left', async () => {
    const { store, state } = await active(workingChanges([], [a, b, c]));
    store.pick({ side: 'unstaged', paths: new Set(['a.txt', 'b.txt']), anchor: 'a.txt' });
    const pick = store.picked;
    await store.refresh();
    expect(store.picked).toBe(pick);
    state.changes = workingChanges([], [b, c]);
    await store.refresh();
    expect([...store.picked.paths]).toEqual(['b.txt']);
    expect(store.picked.anchor).toBeNull();
  });

  it('counts a file staged and unstaged once, unless a list is cut', async () => {
    const { store, state } = await active(workingChanges([a], [a, b]));
    expect(store.count).toBe(2);
    state.changes = workingChanges([a], [a, b], { totalUnstaged: 2500 });
    await store.refresh();
    expect(store.count).toBe(2501);
  });
});

describe('selection after a read', () => {
  it('follows the file that took the place of the one staged, then the last one, then the first staged file', async () => {
    const { store, state } = await active(workingChanges([], [a, b, c]));
    await store.selectFile(b, 'unstaged');
    state.changes = workingChanges([b], [a, c]);
    await store.stageFile(b);
    expect(store.selected).toEqual({ file: c, side: 'unstaged' });

    state.changes = workingChanges([b, c], [a]);
    await store.stageFile(c);
    expect(store.selected).toEqual({ file: a, side: 'unstaged' });

    state.changes = workingChanges([a, b, c], []);
    await store.stageFile(a);
    expect(store.selected).toEqual({ file: a, side: 'staged' });
    expect(store.shownKey).toBe('staged\0a.txt');
  });

  it('starts from the remembered selection, with the new entry of that file', async () => {
    const changed = fileChange('b.txt', { additions: 9 });
    const { store } = await active(workingChanges([], [a, changed]), {}, { file: b, side: 'unstaged' });
    expect(store.selected).toEqual({ file: changed, side: 'unstaged' });
  });

  it('a clean tree clears the diff and drops a diff answer still on its way', async () => {
    const { store, state, hold, held } = await active(workingChanges([], [a]));
    hold('workingDiff');
    const late = store.selectFile(a, 'unstaged');
    state.changes = workingChanges([], []);
    await store.refresh();
    held('workingDiff')[0].resolve(textDiff('late'));
    await late;
    expect([store.selected, store.diff, store.shownKey]).toEqual([null, null, '']);
  });
});

describe('diffs', () => {
  it('uses only the newest answer when files are chosen quickly', async () => {
    const { store, hold, held } = await active(workingChanges([], [a, b]));
    hold('workingDiff');
    const first = store.selectFile(a, 'unstaged');
    const second = store.selectFile(b, 'unstaged');
    expect(store.diffLoading).toBe(true);
    held('workingDiff')[1].resolve(textDiff('b'));
    await second;
    held('workingDiff')[0].resolve(textDiff('a'));
    await first;
    expect([store.shownKey, store.diff?.fingerprint, store.diffLoading]).toEqual(['unstaged\0b.txt', 'b', false]);
  });

  it('a refresh bringing the same fingerprint keeps the shown answer and the chosen lines; a new one empties them', async () => {
    let fingerprint = 'v1';
    const { store } = await active(workingChanges([], [a]), { workingDiff: () => textDiff(fingerprint) });
    const shown = store.diff;
    store.setLineSelection(new Set([2]));
    await store.refresh();
    expect(store.diff).toBe(shown);
    expect([...store.lineSelection]).toEqual([2]);
    fingerprint = 'v2';
    await store.refresh();
    expect(store.diff?.fingerprint).toBe('v2');
    expect(store.lineSelection).toBe(noLines);
  });

  it('compares answers without fingerprints by their diffs', async () => {
    let lines: ('context' | 'added')[] = ['added'];
    const untracked = () => ({ diff: { kind: 'text', hunks: [hunk('@@ -0,0 +1 @@', lines)] }, fingerprint: '', linesSelectable: false });
    const { store } = await active(workingChanges([], [fresh]), { workingDiff: untracked });
    const shown = store.diff;
    await store.refresh();
    expect(store.diff).toBe(shown);
    lines = ['added', 'added'];
    await store.refresh();
    expect(store.diff).not.toBe(shown);
  });

  it('a read asks the shown file’s diff beside the lists and uses it only when that file stays shown', async () => {
    const { store, hold, release, held, names } = await active(workingChanges([], [a, b]));
    hold('workingChanges');
    const reading = store.refresh();
    expect(names()).toEqual(['workingChanges', 'workingDiff']);
    release('workingChanges');
    held('workingChanges')[0].resolve(workingChanges([], [a, b]));
    await reading;
    expect(names()).toEqual(['workingChanges', 'workingDiff']);
    expect(store.shownKey).toBe('unstaged\0a.txt');

  });

  it('reads no diff ahead after a file action, which mostly moves the selection, but does after a line action', async () => {
    const { store, state, names, calls } = await active(workingChanges([], [a, b]));
    state.changes = workingChanges([a], [b]);
    await store.stageFile(a);
    expect(names()).toEqual(['stage', 'workingChanges', 'workingDiff']);
    calls.length = 0;
    store.setLineSelection(new Set([2]));
    await store.applyToLines('stage');
    expect(names()).toEqual(['applyLines', 'workingChanges', 'workingDiff']);
    expect(store.shownKey).toBe('unstaged\0b.txt');
  });

  it('drops the early diff, even a failed one, when the read moves the selection', async () => {
    let gone = false;
    const { store, state, of } = await active(workingChanges([], [a, b]), {
      workingDiff: (_path: never, target: WorkingSelection) =>
        gone && target.file.path === 'a.txt' ? Promise.reject(refusal('fileNotFound')) : textDiff(target.file.path)
    });
    gone = true;
    state.changes = workingChanges([a], [b]);
    await store.refresh();
    expect(of('workingDiff').map(([, target]) => (target as WorkingSelection).file.path)).toEqual(['a.txt', 'b.txt']);
    expect([store.shownKey, store.diff?.fingerprint, store.diffFailure]).toEqual(['unstaged\0b.txt', 'b.txt', null]);
  });

  it('asks the full diff only when told, keeps it when a refresh answers tooLarge, never asks full on a refresh', async () => {
    const answers = [{ diff: { kind: 'tooLarge' }, fingerprint: '', linesSelectable: false }, textDiff('big')];
    const { store, of } = await active(workingChanges([], [a]), {
      workingDiff: (_path: never, _target: never, full: boolean) => (full ? answers[1] : answers[0])
    });
    expect(store.diff?.diff.kind).toBe('tooLarge');
    await store.selectFile(a, 'unstaged', true);
    expect(store.diff?.fingerprint).toBe('big');
    await store.refresh();
    expect(store.diff?.fingerprint).toBe('big');
    expect(of('workingDiff').map(([, , full]) => full)).toEqual([true, false]);
  });

  it('a failed diff shows its text with the key, and a file chosen again starts without chosen lines', async () => {
    let fail = true;
    const { store } = await active(workingChanges([], [a, b]), {
      workingDiff: () => (fail ? Promise.reject(refusal('fileNotFound')) : textDiff('ok'))
    });
    expect(store.diff).toBeNull();
    expect(store.diffFailure).not.toBeNull();
    expect(store.shownKey).toBe('unstaged\0a.txt');
    fail = false;
    await store.selectFile(a, 'unstaged');
    store.setLineSelection(new Set([1]));
    void store.selectFile(a, 'unstaged');
    expect(store.lineSelection).toBe(noLines);
  });
});

describe('actions', () => {
  it('drops an action asked while another runs, reads again and tells the view, whatever the outcome', async () => {
    const { store, hold, release, held, names, changed } = await active(workingChanges([], [a, b]));
    hold('stage');
    const first = store.stageFile(a);
    expect(store.busy).toBe(true);
    await store.stageFile(b);
    await store.commit();
    release('stage');
    held('stage')[0].reject(refusal('indexLocked'));
    await first;
    expect(names().filter((name) => name !== 'workingDiff')).toEqual(['stage', 'workingChanges']);
    expect(store.failure).not.toBeNull();
    expect([store.busy, changed()]).toEqual([false, 1]);
  });

  it('stages a pick in one call, with both paths of a rename', async () => {
    const moved = fileChange('new.txt', { status: 'renamed', oldPath: 'old.txt' });
    const { store, of } = await active(workingChanges([], [a, moved]));
    await store.stageFiles([a, moved]);
    expect(of('stage')).toEqual([['/r/app', { kind: 'paths', paths: ['a.txt', 'new.txt', 'old.txt'] }]]);
  });

  it('a refused discard is no failure and discards nothing; an accepted one splits tracked and untracked', async () => {
    let agree = false;
    const { store, of } = await active(workingChanges([], [a, fresh]), { confirmDiscard: () => agree });
    await store.discardFiles([a, fresh]);
    expect([store.failure, of('discard')]).toEqual([null, []]);
    agree = true;
    await store.discardFiles([a, fresh]);
    expect(of('discard')).toEqual([['/r/app', ['a.txt'], ['neuf.txt']]]);
  });

  it('changes nothing after dispose', async () => {
    const { store, hold, held, changed } = await active(workingChanges([], [a]));
    hold('stage');
    const staging = store.stageFile(a);
    store.dispose();
    held('stage')[0].reject(refusal('indexLocked'));
    await staging;
    expect([store.failure, changed()]).toEqual([null, 0]);
  });
});

describe('line actions', () => {
  const twoHunks = textDiff('fp-1', [
    hunk('@@ -1,3 +1,3 @@', ['context', 'removed', 'added']),
    hunk('@@ -10,3 +10,3 @@', ['added', 'context', 'added'])
  ]);

  it('sends the chosen rows in ascending order as positions with the fingerprint shown', async () => {
    const { store, of } = await active(workingChanges([], [a]), { workingDiff: () => twoHunks });
    // Rows: 0 hunk, 1 context, 2 removed, 3 added, 4 hunk, 5 added, 6 context, 7 added.
    store.setLineSelection(new Set([7, 2, 5, 6, 4]));
    await store.applyToLines('stage');
    expect(of('applyLines')).toEqual([
      [
        '/r/app',
        'a.txt',
        'stage',
        [
          { hunk: 0, line: 1 },
          { hunk: 1, line: 0 },
          { hunk: 1, line: 2 }
        ],
        'fp-1'
      ]
    ]);
  });

  it('asks before discarding lines; refused, nothing is sent', async () => {
    let agree = false;
    const { store, of } = await active(workingChanges([], [a]), { workingDiff: () => twoHunks, confirmDiscard: () => agree });
    store.setLineSelection(new Set([3, 5]));
    await store.applyToLines('discard');
    expect(of('confirmDiscard')).toEqual([
      [{ title: 'Annuler 2 lignes ?', message: 'Ces modifications de « a.txt » seront définitivement perdues.', action: 'Annuler les lignes' }]
    ]);
    expect(of('applyLines')).toEqual([]);
    agree = true;
    store.setLineSelection(new Set([3, 5]));
    await store.applyToLines('discard');
    expect(of('applyLines')).toHaveLength(1);
  });

  it('a stale diff shows its text and brings the current diff, without chosen lines', async () => {
    let fingerprint = 'fp-1';
    const { store } = await active(workingChanges([], [a]), {
      workingDiff: () => textDiff(fingerprint),
      applyLines: () => {
        fingerprint = 'fp-2';
        return Promise.reject(refusal('staleDiff'));
      }
    });
    store.setLineSelection(new Set([3]));
    await store.applyToLines('stage');
    expect(store.failure).toBe('Ce fichier a changé entre-temps : vérifiez la différence, puis recommencez.');
    expect([store.diff?.fingerprint, store.lineSelection]).toEqual(['fp-2', noLines]);
  });

  it('does nothing without chosen lines or without a text diff', async () => {
    const { store, names } = await active(workingChanges([], [a]), {
      workingDiff: () => ({ diff: { kind: 'binary' }, fingerprint: '', linesSelectable: false })
    });
    store.setLineSelection(new Set([1]));
    await store.applyToLines('stage');
    expect(names()).toEqual([]);
  });
});

describe('amend and commit', () => {
  it('fills subject and body from the last message and gives the typed text back when switched off', async () => {
    const { store } = await active(workingChanges([a], []), { lastCommitMessage: () => '  Titre  \n\n  Corps\nsuite \n' });
    store.subject = 'Mon résumé';
    store.body = 'Mon texte';
    await store.setAmend(true);
    expect([store.subject, store.body, store.amend]).toEqual(['Titre', 'Corps\nsuite', true]);
    await store.setAmend(false);
    expect([store.subject, store.body, store.amend]).toEqual(['Mon résumé', 'Mon texte', false]);
  });

  it('switches straight off without a last commit, and on a failed read with its text', async () => {
    const none = await active(workingChanges([], []), { lastCommitMessage: () => null });
    none.store.subject = 'x';
    await none.store.setAmend(true);
    expect([none.store.amend, none.store.subject, none.store.failure]).toEqual([false, 'x', null]);

    const failing = await active(workingChanges([], []), { lastCommitMessage: () => Promise.reject(refusal('notRepository')) });
    await failing.store.setAmend(true);
    expect([failing.store.amend, failing.store.failure]).toEqual([false, 'Ce dossier n’est pas un dépôt Git.']);
  });

  it('ignores a last message arriving after amend was switched off', async () => {
    const { store, hold, held } = await active(workingChanges([a], []));
    hold('lastCommitMessage');
    store.subject = 'Tapé';
    const on = store.setAmend(true);
    await store.setAmend(false);
    held('lastCommitMessage')[0].resolve('Ancien');
    await on;
    expect([store.subject, store.amend]).toEqual(['Tapé', false]);
  });

  it('commits subject and body as typed, then empties the draft, counts the commit and reads again', async () => {
    const { store, of, changed } = await active(workingChanges([a], []));
    store.subject = '  Résumé ';
    store.body = 'ligne 1\nligne 2';
    const committing = store.commit();
    expect([store.busy, store.committing]).toEqual([true, true]);
    await committing;
    expect(of('createCommit')).toEqual([['/r/app', '  Résumé ', 'ligne 1\nligne 2', false]]);
    expect([store.subject, store.body, store.amend, store.commitCount, changed()]).toEqual(['', '', false, 1, 1]);
    expect(of('workingChanges')).toHaveLength(1);
  });

  it('keeps the draft on a failed commit and asks for the profile when the identity is missing', async () => {
    const { store } = await active(workingChanges([a], []), { createCommit: () => Promise.reject(refusal('missingIdentity')) });
    store.subject = 'Résumé';
    await store.commit();
    expect([store.subject, store.needsIdentity, store.commitCount]).toEqual(['Résumé', true, 0]);
    expect(store.failure).toBe('Git ne sait pas à quel nom créer ce commit : renseignez votre profil dans les paramètres.');
    store.dismissFailure();
    expect([store.failure, store.needsIdentity]).toEqual([null, false]);
  });

  it('keeps the remembered draft, and the pick falls back to the shown file', async () => {
    const fake = backend(workingChanges([], [a, b]));
    const store = new WorkingChangesStore(fake.gateway, '/r/app', { subject: 'S', body: 'B', amend: false }, null, () => {});
    await store.setActive(true);
    expect(store.draft).toEqual({ subject: 'S', body: 'B', amend: false });
    expect(store.multiSelection).toEqual(pickOne('unstaged', 'a.txt'));
    expect(store.pickedFiles).toEqual([a]);
    store.pick({ side: 'unstaged', paths: new Set(['b.txt', 'a.txt']), anchor: 'b.txt' });
    expect(store.pickedFiles).toEqual([a, b]);
  });
});

