import { describe, expect, it } from 'vitest';
import { documentOf } from './editor';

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
