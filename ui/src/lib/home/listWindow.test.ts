import { describe, expect, it } from 'vitest';
import { listWindow, positionInView } from './listWindow';

describe('listWindow', () => {
  const pitch = 50;
  const view = (top: number, height = 500) => ({ top, height });

  it.each([
    // The view over rows 0-9 with 2 rows of overscan; the last row for Shift+Tab from below.
    ['the top', view(0), 100, [], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99]],
    // Scrolled into the middle: the first row for Tab from the search field.
    ['the middle', view(2000), 100, [], [0, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 99]],
    // The focused row and its neighbours stay, far from the view.
    ['a pinned row', view(0, 100), 100, [60], [0, 1, 2, 3, 58, 59, 60, 61, 62, 99]],
    ['a pinned row at the end', view(0, 100), 100, [99], [0, 1, 2, 3, 97, 98, 99]],
    // A pin that matches nothing no longer counts.
    ['no pin', view(0, 100), 100, [-1], [0, 1, 2, 3, 99]],
    ['a list shorter than the view', view(-300), 3, [], [0, 1, 2]],
    ['one row', view(0), 1, [0], [0]],
    ['no row', view(0), 0, [5], []]
  ])('%s', (_, at, count, pinned, expected) => {
    expect(listWindow(at, count, pitch, pinned, 2)).toEqual(expected);
  });

  it('covers the view wherever it stands, without duplicates', () => {
    for (let top = -400; top <= 6000; top += 37) {
      const positions = listWindow(view(top, 420), 120, pitch, [7, 7]);
      expect(new Set(positions).size).toBe(positions.length);
      for (let position = 0; position < 120; position++) {
        if (positionInView(view(top, 420), position, pitch)) expect(positions).toContain(position);
      }
    }
  });
});
