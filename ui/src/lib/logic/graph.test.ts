import { describe, expect, it } from 'vitest';
import {
  branchColor,
  graphWidth,
  initials,
  laneX,
  nameTone,
  orderReferences,
  scrollPositionFor,
  scrollWindow,
  tones
} from './graph';
import type { RefLabel } from './types';

/** The hash as the rule states it, in exact integers over code points. */
function referenceHash(text: string, unit: 'codePoint' | 'utf16' = 'codePoint'): number {
  const codes = unit === 'codePoint' ? [...text].map((c) => c.codePointAt(0)!) : [...Array(text.length).keys()].map((i) => text.charCodeAt(i));
  let hash = 0n;
  for (const code of codes) hash = (hash * 31n + BigInt(code)) % 2n ** 32n;
  return Number(hash);
}

describe('graph geometry', () => {
  it.each([
    [0, 84],
    [1, 84],
    [5, 92],
    [21, 348],
    [22, 360],
    [100, 360]
  ])('graphWidth(%i) is %i', (lanes, width) => {
    expect(graphWidth(lanes)).toBe(width);
  });

  it('laneX', () => {
    expect([laneX(0), laneX(1), laneX(4)]).toEqual([14, 30, 78]);
  });
});

describe('virtual scroll', () => {
  it('below the cap the scroll position is the true top', () => {
    expect(scrollWindow(3600, 720, 1000)).toEqual({ scrollHeight: 36000, top: 3600, first: 96, end: 124 });
    expect(scrollWindow(-50, 720, 1000)).toMatchObject({ top: 0, first: 0 });
  });

  it('fewer rows than the viewport holds: top 0, first 0, end the row count', () => {
    expect(scrollWindow(500, 720, 5)).toEqual({ scrollHeight: 180, top: 0, first: 0, end: 5 });
    expect(scrollWindow(0, 720, 0)).toEqual({ scrollHeight: 0, top: 0, first: 0, end: 0 });
  });

  describe('1,000,000 rows', () => {
    const count = 1_000_000;
    const viewport = 800;

    it('caps the scroll height and shows the last row at the bottom', () => {
      const bottom = scrollWindow(15_000_000 - viewport, viewport, count);
      expect(bottom.scrollHeight).toBe(15_000_000);
      expect(bottom.top).toBe(36_000_000 - viewport);
      expect(bottom.end).toBe(count);
      // The last row is placed at the viewport's bottom edge.
      expect((count - 1) * 36 - bottom.top).toBe(viewport - 36);
    });

    it('row 500,000 lies near the middle of the scroll range', () => {
      const position = scrollPositionFor(500_000 * 36, viewport, count);
      expect(position / (15_000_000 - viewport)).toBeCloseTo(0.5, 4);
    });

    it.each([0, 1, 12_345, 499_999, 777_777, 999_977])('scrollPositionFor inverts scrollWindow for row %i', (row) => {
      const trueTop = row * 36;
      const position = scrollPositionFor(trueTop, viewport, count);
      expect(Math.abs(scrollWindow(position, viewport, count).top - trueTop)).toBeLessThan(1);
      const { first, end } = scrollWindow(position, viewport, count);
      expect(first).toBeLessThanOrEqual(row);
      expect(end).toBeGreaterThan(row);
    });

    it('clamps a true top past the end to the end of the scroll range', () => {
      expect(scrollPositionFor(1e12, viewport, count)).toBe(15_000_000 - viewport);
      expect(scrollPositionFor(100, viewport, 5)).toBe(0);
    });
  });
});

describe('orderReferences', () => {
  it('puts the current branch first, remote branches after every local one, tags last; stable within', () => {
    const references: RefLabel[] = [
      { name: 'v1', kind: 'tag' },
      { name: 'origin/main', kind: 'remote' },
      { name: 'feature', kind: 'local' },
      { name: 'upstream/x', kind: 'remote' },
      { name: 'main', kind: 'local' },
      { name: 'alpha', kind: 'local' }
    ];
    expect(orderReferences(references, 'main').map((r) => r.name)).toEqual([
      'main',
      'feature',
      'alpha',
      'origin/main',
      'upstream/x',
      'v1'
    ]);
    expect(orderReferences(references, null).map((r) => r.name).slice(0, 3)).toEqual(['feature', 'main', 'alpha']);
  });
});

describe('colours and initials', () => {
  it('only exact main and master get colour 1', () => {
    expect(branchColor('main')).toBe(1);
    expect(branchColor('master')).toBe(1);
    expect(branchColor('Main')).toBe((referenceHash('Main') % 7) + 2);
    expect(branchColor('Main')).not.toBe(1);
  });

  it.each(['develop', 'feature/login', 'une-très-longue-branche-de-fonctionnalité-numéro-42', 'fix/🐛-crash', 'ß'])(
    'branchColor and nameTone of %s follow the 32-bit code-point hash',
    (name) => {
      const hash = referenceHash(name);
      expect(branchColor(name)).toBe((hash % 7) + 2);
      expect(branchColor(name)).toBe(branchColor(name));
      expect(nameTone(name)).toBe(tones[hash % 6]);
    }
  );

  it('hashes code points, not UTF-16 units', () => {
    const name = 'fix/🐛-crash';
    expect(referenceHash(name)).not.toBe(referenceHash(name, 'utf16'));
    expect(branchColor(name)).not.toBe((referenceHash(name, 'utf16') % 7) + 2);
  });

  it.each([
    ['data-team bot', 'DB'],
    ['ada', 'A'],
    ['Ada Lovelace Byron', 'AB'],
    ['  jean-luc   picard ', 'JP'],
    ['émile zola', 'ÉZ'],
    ['E\u0301mile', 'É'],
    ['42 ops', '4O'],
    ['ß', 'SS'],
    ['!!! ???', ''],
    ['', '']
  ])('initials of %j is %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});
