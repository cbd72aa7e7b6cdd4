import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { documentOf, lineChanges } from './editor';

describe('documentOf', () => {
  it('makes one document line per given line, whatever line breaks a line holds', () => {
    const doc = documentOf(['@@ -1 +1 @@', 'a\r', 'b\rc', '']);
    expect(doc.lines).toBe(4);
    expect([doc.line(2).text, doc.line(3).text, doc.line(4).text]).toEqual(['a\r', 'b\rc', '']);
  });

  it('gives one empty line for no lines', () => {
    const doc = documentOf([]);
    expect([doc.lines, doc.toString()]).toEqual([1, '']);
  });
});

describe('lineChanges', () => {
  const apply = (before: string[], after: string[]) => {
    const state = EditorState.create({ doc: documentOf(before) });
    const next = state.update({ changes: lineChanges(state.doc, after) }).state.doc;
    return { lines: Array.from({ length: next.lines }, (_, i) => next.line(i + 1).text), changes: state.changes(lineChanges(state.doc, after)) };
  };

  it('gives the document of the new lines, replacing only what lies between the common start and end', () => {
    // Before, after, characters removed and inserted.
    const cases: [string[], string[], number, number][] = [
      [['a', 'b', 'c'], ['a', 'b', 'c'], 0, 0],
      [['a', 'b', 'c'], ['a', 'c'], 2, 0],
      [['a', 'b', 'c'], ['a', 'b'], 2, 0],
      [['a', 'b', 'c'], ['b', 'c'], 2, 0],
      [['a', 'c'], ['a', 'b', 'c'], 0, 2],
      [['a', 'b'], ['a', 'b', 'c'], 0, 2],
      [['b', 'c'], ['a', 'b', 'c'], 0, 2],
      [['a', 'b', 'c'], ['a', 'x', 'c'], 1, 1],
      [['a', 'a', 'a'], ['a', 'a'], 2, 0],
      [['x', 'a\r', 'y'], ['x', 'a', 'y'], 2, 1],
      [['a', 'b'], [], 3, 0],
      [[''], ['a', 'b'], 0, 3]
    ];
    for (const [before, after, removed, inserted] of cases) {
      const { lines, changes } = apply(before, after);
      expect(lines, `${before} → ${after}`).toEqual(after.length > 0 ? after : ['']);
      let kept = 0;
      changes.iterGaps((_from, _to, length) => (kept += length));
      expect([changes.length - kept, changes.newLength - kept], `${before} → ${after}`).toEqual([removed, inserted]);
    }
  });

  it('agrees with the new document on random edits', () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648) % n);
    const word = () => ['', 'a', 'b', 'c', 'ab', 'a\r'][random(6)];
    for (let run = 0; run < 500; run++) {
      const before = Array.from({ length: 1 + random(8) }, word);
      const after = [...before];
      for (let edit = random(4); edit >= 0; edit--) {
        const at = random(after.length + 1);
        if (random(2) === 0) after.splice(at, random(3), ...Array.from({ length: random(3) }, word));
        else after.splice(at, 1);
      }
      expect(apply(before, after).lines).toEqual(after.length > 0 ? after : ['']);
    }
  });
});
