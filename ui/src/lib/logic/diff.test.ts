import { describe, expect, it } from 'vitest';
import {
  blameBlockStarts,
  flattenDiff,
  selectedLinePositions,
  selectRowRange,
  statusLetter,
  toggleHunkRows
} from './diff';
import type { BlameLine, DiffHunk, DiffLine } from './types';

const line = (kind: DiffLine['kind'], content: string, oldLine: number | null = null, newLine: number | null = null): DiffLine => ({
  kind,
  oldLine,
  newLine,
  content
});

// Rows: 0 hunk, 1 context, 2 removed, 3 added, 4 hunk, 5 added, 6 note, 7 context, 8 removed
const hunks: DiffHunk[] = [
  {
    header: '@@ -1,2 +1,2 @@',
    lines: [line('context', 'a', 1, 1), line('removed', 'b', 2, null), line('added', 'B', null, 2)]
  },
  {
    header: '@@ -10,2 +10,3 @@',
    lines: [
      line('added', 'x', null, 10),
      line('note', '\\ No newline at end of file'),
      line('context', 'y', 10, 11),
      line('removed', 'z', 11, null)
    ]
  }
];
const { lines, rows } = flattenDiff(hunks);

describe('flattenDiff', () => {
  it('gives one row per line, hunk rows without numbers or position', () => {
    expect(lines).toEqual(['@@ -1,2 +1,2 @@', 'a', 'b', 'B', '@@ -10,2 +10,3 @@', 'x', '\\ No newline at end of file', 'y', 'z']);
    expect(rows.length).toBe(9);
    expect(rows.at(0)).toEqual({ kind: 'hunk', oldLine: null, newLine: null, position: null });
    expect(rows.at(1)).toEqual({ kind: 'context', oldLine: 1, newLine: 1, position: { hunk: 0, line: 0 } });
    expect(rows.at(5)).toEqual({ kind: 'added', oldLine: null, newLine: 10, position: { hunk: 1, line: 0 } });
    expect(rows.at(6)).toEqual({ kind: 'note', oldLine: null, newLine: null, position: { hunk: 1, line: 1 } });
    expect(rows.at(8)).toEqual({ kind: 'removed', oldLine: 11, newLine: null, position: { hunk: 1, line: 3 } });
    // Outside the rows: nothing, as an array would give.
    expect([rows.at(-1), rows.at(9), rows.kind(9), rows.oldLine(9), rows.position(-1)]).toEqual([undefined, undefined, undefined, null, null]);
  });

  it('shares the diff\'s own line strings and keeps a line with a carriage return as one row', () => {
    const diff: DiffHunk[] = [{ header: '@@', lines: [line('removed', 'a\r', 1, null), line('added', 'a\rb', null, 1)] }];
    const flat = flattenDiff(diff);
    expect(flat.lines).toEqual(['@@', 'a\r', 'a\rb']);
    expect(flat.lines[2]).toBe(diff[0].lines[1].content);
    expect(flat.rows.length).toBe(3);
  });

  it('two hunks of two lines give 6 lines; no hunks give no lines', () => {
    const two = flattenDiff([
      { header: '@@ a', lines: [line('added', '1'), line('added', '2')] },
      { header: '@@ b', lines: [line('removed', '3'), line('context', '4')] }
    ]);
    expect(two.lines).toHaveLength(6);
    expect(two.rows.position(4)).toEqual({ hunk: 1, line: 0 });
    const none = flattenDiff([]);
    expect([none.lines, none.rows.length]).toEqual([[], 0]);
  });

  it('keeps empty lines as lines of their own', () => {
    const flat = flattenDiff([{ header: '@@', lines: [line('added', ''), line('added', '')] }]);
    expect(flat.lines).toEqual(['@@', '', '']);
    expect(flat.rows.length).toBe(3);
  });
});

describe('line selection', () => {
  it('only added and removed rows are selectable', () => {
    expect(Array.from({ length: rows.length }, (_, index) => rows.isSelectable(index))).toEqual([false, false, true, true, false, true, false, false, true]);
  });

  it('a range across a hunk header and context rows selects only changed rows, in either direction', () => {
    expect([...selectRowRange(rows, new Set(), 1, 7, true)].sort()).toEqual([2, 3, 5]);
    expect([...selectRowRange(rows, new Set(), 7, 1, true)].sort()).toEqual([2, 3, 5]);
    expect([...selectRowRange(rows, new Set([2, 3, 5, 8]), 3, 6, false)].sort()).toEqual([2, 8]);
  });

  it('clamps the range to the rows and does not change the given selection', () => {
    const before = new Set([2]);
    const after = selectRowRange(rows, before, -5, 50, true);
    expect([...after].sort()).toEqual([2, 3, 5, 8]);
    expect([...before]).toEqual([2]);
  });

  it('toggleHunkRows selects a partly selected hunk, then unselects it', () => {
    const once = toggleHunkRows(rows, new Set([5, 3]), 4);
    expect([...once].sort()).toEqual([3, 5, 8]);
    const twice = toggleHunkRows(rows, once, 4);
    expect([...twice]).toEqual([3]);
  });

  it('toggleHunkRows of a hunk without changed lines leaves the selection as it is', () => {
    const contextOnly = flattenDiff([{ header: '@@', lines: [line('context', 'a')] }]).rows;
    expect([...toggleHunkRows(contextOnly, new Set([7]), 0)]).toEqual([7]);
  });

  it('selectedLinePositions are in row order whatever the selection order, skipping other rows', () => {
    expect(selectedLinePositions(rows, new Set([8, 2, 5, 1, 0, 99]))).toEqual([
      { hunk: 0, line: 1 },
      { hunk: 1, line: 0 },
      { hunk: 1, line: 3 }
    ]);
  });
});

describe('small helpers', () => {
  it('statusLetter', () => {
    expect((['added', 'modified', 'deleted', 'renamed', 'copied', 'typeChanged'] as const).map(statusLetter)).toEqual([
      'A',
      'M',
      'D',
      'R',
      'C',
      'T'
    ]);
  });

  it('blame blocks start at 0 and wherever the commit changes, uncommitted lines included', () => {
    const blame = (commit: string | null, content: string): BlameLine => ({
      commit,
      shortId: commit?.slice(0, 7) ?? null,
      author: 'Ada',
      timestamp: 0,
      summary: '',
      content
    });
    const lines = [blame('a', '1'), blame('a', '2'), blame(null, '3'), blame(null, '4'), blame('a', '5')];
    expect([...blameBlockStarts(lines)]).toEqual([0, 2, 4]);
    expect(blameBlockStarts([]).size).toBe(0);
  });
});
