import { describe, expect, it } from 'vitest';
import { textBlocks } from './licences';

describe('textBlocks', () => {
  it.each([
    ['', 2, []],
    ['a', 2, [['a', 1]]],
    ['a\nb\nc\nd\n', 2, [['a\nb\n', 2], ['c\nd\n', 2]]],
    ['a\nb\nc', 2, [['a\nb\n', 2], ['c', 1]]],
    ['\n\n\n', 2, [['\n\n', 2], ['\n', 1]]],
    ['a\nb', 5, [['a\nb', 2]]]
  ])('cuts %j every %i lines', (text, size, expected) => {
    const blocks = textBlocks(text, size);
    expect(blocks.map((block) => [block.text, block.lines])).toEqual(expected);
    expect(blocks.map((block) => block.text).join('')).toBe(text);
  });
});
