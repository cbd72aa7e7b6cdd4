import { describe, expect, it } from 'vitest';
import { fileChange, workingChanges } from './testFixtures';
import {
  changedFileCount,
  emptyPicked,
  hasTrackedChanges,
  isPicked,
  keepUnchanged,
  nextWorkingSelection,
  pickedChanges,
  pickMany,
  pickOne,
  pickRange,
  prunePicked,
  stagingPaths,
  togglePicked,
  type PickedFiles
} from './working';

const files = (...paths: string[]) => paths.map((path) => fileChange(path));
const picked = (side: PickedFiles['side'], paths: string[], anchor: string | null): PickedFiles => ({
  side,
  paths: new Set(paths),
  anchor
});
const order = ['a', 'b', 'c', 'd', 'e'];

describe('picked files', () => {
  it('isPicked needs the same side', () => {
    const selection = pickOne('staged', 'a');
    expect(isPicked(selection, 'staged', 'a')).toBe(true);
    expect(isPicked(selection, 'unstaged', 'a')).toBe(false);
    expect(emptyPicked()).toEqual(picked('unstaged', [], null));
  });

  it('togglePicked adds and removes on the same side, moves the anchor, restarts on another side', () => {
    expect(togglePicked(picked('unstaged', ['a'], 'a'), 'unstaged', 'b')).toEqual(picked('unstaged', ['a', 'b'], 'b'));
    expect(togglePicked(picked('unstaged', ['a', 'b'], 'b'), 'unstaged', 'a')).toEqual(picked('unstaged', ['b'], 'a'));
    expect(togglePicked(picked('unstaged', ['a', 'b'], 'b'), 'staged', 'a')).toEqual(picked('staged', ['a'], 'a'));
  });

  it.each([
    ['from the anchor down', picked('unstaged', ['b'], 'b'), 'd', false, picked('unstaged', ['b', 'c', 'd'], 'b')],
    ['from the anchor up', picked('unstaged', ['d'], 'd'), 'b', false, picked('unstaged', ['b', 'c', 'd'], 'd')],
    ['additive keeps the others', picked('unstaged', ['e', 'b'], 'b'), 'c', true, picked('unstaged', ['e', 'b', 'c'], 'b')],
    ['not additive drops the others', picked('unstaged', ['e', 'b'], 'b'), 'c', false, picked('unstaged', ['b', 'c'], 'b')],
    ['anchor on the other side is a plain click', picked('staged', ['b'], 'b'), 'd', true, picked('unstaged', ['d'], 'd')],
    ['no anchor is a plain click', picked('unstaged', ['b'], null), 'd', false, picked('unstaged', ['d'], 'd')],
    ['anchor no longer listed is a plain click', picked('unstaged', ['z'], 'z'), 'd', false, picked('unstaged', ['d'], 'd')]
  ])('pickRange %s', (_, before, path, additive, after) => {
    expect(pickRange(before, 'unstaged', path, order, additive)).toEqual(after);
  });

  it('pickMany anchors at the first path, adds only on the same side', () => {
    expect(pickMany(picked('unstaged', ['a'], 'a'), 'unstaged', ['c', 'd'], true)).toEqual(picked('unstaged', ['a', 'c', 'd'], 'c'));
    expect(pickMany(picked('staged', ['a'], 'a'), 'unstaged', ['c'], true)).toEqual(picked('unstaged', ['c'], 'c'));
    expect(pickMany(picked('unstaged', ['a'], 'a'), 'unstaged', [], false)).toEqual(picked('unstaged', [], null));
  });

  it('prunePicked drops files that left the list and the anchor with them', () => {
    const changes = workingChanges(files('b'), files('a', 'c'));
    expect(prunePicked(picked('unstaged', ['a', 'b'], 'b'), changes)).toEqual(picked('unstaged', ['a'], null));
    expect(prunePicked(picked('unstaged', ['a', 'b'], 'a'), changes)).toEqual(picked('unstaged', ['a'], 'a'));
  });

  it('prunePicked returns the very same selection when nothing left', () => {
    const selection = picked('unstaged', ['a', 'c'], 'c');
    expect(prunePicked(selection, workingChanges([], files('a', 'b', 'c')))).toBe(selection);
    const empty = emptyPicked();
    expect(prunePicked(empty, workingChanges([], []))).toBe(empty);
  });

  it('pickedChanges follows the list order of the selection side', () => {
    const changes = workingChanges(files('a'), files('c', 'a', 'b'));
    expect(pickedChanges(picked('unstaged', ['b', 'c'], null), changes).map((f) => f.path)).toEqual(['c', 'b']);
    expect(pickedChanges(picked('staged', ['b', 'a'], null), changes).map((f) => f.path)).toEqual(['a']);
  });
});

describe('nextWorkingSelection', () => {
  const shown = (side: 'staged' | 'unstaged', path: string) => ({ file: fileChange(path), side });
  const previous = workingChanges([], files('a', 'b', 'c', 'd', 'e'));
  const describeSelection = (selection: ReturnType<typeof nextWorkingSelection>) =>
    selection && `${selection.side}:${selection.file.path}`;

  it.each([
    ['the same path stays shown, with its new entry', workingChanges([], files('x', 'd')), 'unstaged:d'],
    ['the file that moved into place is shown', workingChanges(files('d'), files('a', 'b', 'c', 'e', 'f')), 'unstaged:e'],
    ['the last one when the list is shorter', workingChanges(files('d'), files('a', 'b')), 'unstaged:b'],
    ['the first staged file when the unstaged list is empty', workingChanges(files('d', 'z'), []), 'staged:d'],
    ['nothing when both lists are empty', workingChanges([], []), null]
  ])('%s', (_, next, expected) => {
    expect(describeSelection(nextWorkingSelection(previous, next, shown('unstaged', 'd')))).toBe(expected);
  });

  it('without a selection gives the first unstaged, else the first staged file', () => {
    expect(describeSelection(nextWorkingSelection(previous, workingChanges(files('s'), files('u')), null))).toBe('unstaged:u');
    expect(describeSelection(nextWorkingSelection(previous, workingChanges(files('s'), []), null))).toBe('staged:s');
  });

  it('a path unknown before counts as position 0', () => {
    const next = workingChanges([], files('p', 'q'));
    expect(describeSelection(nextWorkingSelection(previous, next, shown('unstaged', 'gone')))).toBe('unstaged:p');
  });

  it('gives the new entry object, not the old one', () => {
    const next = workingChanges([], [fileChange('d', { additions: 9 })]);
    expect(nextWorkingSelection(previous, next, shown('unstaged', 'd'))?.file.additions).toBe(9);
  });
});

describe('counts', () => {
  it('changedFileCount: a file both staged and unstaged counts once; a cut list counts the totals', () => {
    expect(changedFileCount(workingChanges(files('a'), files('a')))).toBe(1);
    expect(changedFileCount(workingChanges(files('a', 'b'), files('a', 'c')))).toBe(3);
    const cut = workingChanges(files(...Array.from({ length: 10 }, (_, i) => `s${i}`)), files(...Array.from({ length: 2000 }, (_, i) => `u${i}`)), {
      totalUnstaged: 2500
    });
    expect(changedFileCount(cut)).toBe(2510);
  });

  it.each([
    ['only untracked files', workingChanges([], [fileChange('n', { untracked: true })]), false],
    ['nothing', workingChanges([], []), false],
    ['a staged file', workingChanges(files('a'), []), true],
    ['an unstaged tracked file', workingChanges([], [fileChange('n', { untracked: true }), fileChange('m')]), true],
    ['a cut unstaged list', workingChanges([], [fileChange('n', { untracked: true })], { totalUnstaged: 5 }), true]
  ])('hasTrackedChanges with %s', (_, changes, expected) => {
    expect(hasTrackedChanges(changes)).toBe(expected);
  });

  it('stagingPaths takes both sides of a rename', () => {
    expect(stagingPaths(fileChange('new.ts', { oldPath: 'old.ts', status: 'renamed' }))).toEqual(['new.ts', 'old.ts']);
    expect(stagingPaths(fileChange('a.ts'))).toEqual(['a.ts']);
  });
});

describe('keepUnchanged', () => {
  const before = workingChanges(files('a', 'b'), files('c'));
  const copy = () => workingChanges(files('a', 'b'), files('c'));

  it('keeps the previous value when the read found the same lists and totals', () => {
    expect(keepUnchanged(before, copy())).toBe(before);
  });

  it('keeps the list of a side that did not change, and takes the new one of the other', () => {
    const cases: [string, ReturnType<typeof workingChanges>, boolean, boolean][] = [
      // What was read, then whether the staged and the unstaged arrays are the previous ones.
      ['a file unstaged more', workingChanges(files('a', 'b'), files('c', 'd')), true, false],
      ['a file staged less', workingChanges(files('a'), files('c')), false, true],
      ['the same files, another order', workingChanges(files('b', 'a'), files('c')), false, true],
      ['one count changed', workingChanges([fileChange('a', { additions: 2 }), fileChange('b')], files('c')), false, true],
      ['a rename source', workingChanges(files('a', 'b'), [fileChange('c', { oldPath: 'x' })]), true, false],
      ['only a total', workingChanges(files('a', 'b'), files('c'), { totalUnstaged: 2500 }), true, true]
    ];
    for (const [name, read, stagedKept, unstagedKept] of cases) {
      const kept = keepUnchanged(before, read);
      expect(kept, name).not.toBe(before);
      expect([kept.staged === before.staged, kept.unstaged === before.unstaged], name).toEqual([stagedKept, unstagedKept]);
      expect(kept, name).toEqual(read);
    }
  });

  it('takes the previous list of the other side for a list that moved whole, and only then', () => {
    const unstaged = files('a', 'b');
    const staged = files('a', 'b');
    const all = keepUnchanged(workingChanges([], unstaged), workingChanges(files('a', 'b'), []));
    expect(all.staged).toBe(unstaged);
    expect(all.unstaged).toEqual([]);
    const back = keepUnchanged(workingChanges(staged, []), workingChanges([], files('a', 'b')));
    expect(back.unstaged).toBe(staged);
    // Staging everything while something was staged: the staged list is new.
    const merged = keepUnchanged(workingChanges(files('c'), unstaged), workingChanges(files('a', 'b', 'c'), []));
    expect(merged.staged).not.toBe(unstaged);
    expect(merged).toEqual(workingChanges(files('a', 'b', 'c'), []));
    // Other counts on the other side are other entries.
    const counts = keepUnchanged(workingChanges([], unstaged), workingChanges([fileChange('a', { additions: 3 }), fileChange('b')], []));
    expect(counts.staged).not.toBe(unstaged);
  });
});
