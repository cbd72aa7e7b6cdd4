let loading: Promise<string> | null = null;

/** The licence notices, fetched once for the life of the page. */
export function loadLicenceNotices(): Promise<string> {
  loading ??= import('virtual:licence-notices').then((module) => module.default);
  return loading;
}

export interface TextBlock {
  text: string;
  lines: number;
}

/** The text cut after every `size`-th line break, so that each block can be laid out only when
 * it is seen; the blocks joined give the text back exactly. */
export function textBlocks(text: string, size: number): TextBlock[] {
  const blocks: TextBlock[] = [];
  let start = 0;
  while (start < text.length) {
    let end = start;
    let lines = 0;
    while (lines < size) {
      const next = text.indexOf('\n', end);
      if (next < 0) {
        // The last line, unless the text ended with its line break.
        if (end < text.length) lines += 1;
        end = text.length;
        break;
      }
      end = next + 1;
      lines += 1;
    }
    blocks.push({ text: text.slice(start, end), lines });
    start = end;
  }
  return blocks;
}
