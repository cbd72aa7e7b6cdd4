// The text a read-only diff or blame view shows, the rows that remember where each shown line
// came from, and the selection of single lines for line-level staging.

import type { BlameLine, DiffHunk, DiffLineKind, FileStatus, LineRefDto } from './types';

const statusLetters: Record<FileStatus, string> = {
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  copied: 'C',
  typeChanged: 'T'
};

export function statusLetter(status: FileStatus): string {
  return statusLetters[status];
}

export interface DiffRow {
  kind: 'hunk' | DiffLineKind;
  oldLine: number | null;
  newLine: number | null;
  /** Null for a hunk row; else the line's place in the diff, in the form `apply_lines` takes. */
  position: LineRefDto | null;
}

/** A set of `DiffRow` indexes; only added and removed rows are ever in it. */
export type LineSelection = Set<number>;

/** All shown lines joined with line feeds, and one row per text line in the same order. */
export function flattenDiff(hunks: readonly DiffHunk[]): { text: string; rows: DiffRow[] } {
  const lines: string[] = [];
  const rows: DiffRow[] = [];
  for (let hunk = 0; hunk < hunks.length; hunk++) {
    const { header, lines: hunkLines } = hunks[hunk];
    lines.push(header);
    rows.push({ kind: 'hunk', oldLine: null, newLine: null, position: null });
    for (let line = 0; line < hunkLines.length; line++) {
      const { kind, oldLine, newLine, content } = hunkLines[line];
      lines.push(content);
      rows.push({ kind, oldLine, newLine, position: { hunk, line } });
    }
  }
  return { text: lines.join('\n'), rows };
}

export function isSelectableRow(row: DiffRow): boolean {
  return row.kind === 'added' || row.kind === 'removed';
}

/** Adds (or removes) every selectable row between two indexes, both included. */
export function selectRowRange(
  rows: readonly DiffRow[],
  selection: ReadonlySet<number>,
  from: number,
  to: number,
  select: boolean
): LineSelection {
  const next = new Set(selection);
  const last = Math.min(Math.max(from, to), rows.length - 1);
  for (let index = Math.max(0, Math.min(from, to)); index <= last; index++) {
    if (!isSelectableRow(rows[index])) continue;
    if (select) next.add(index);
    else next.delete(index);
  }
  return next;
}

/** Selects every changed line of a hunk, or unselects them all when all already are. */
export function toggleHunkRows(rows: readonly DiffRow[], selection: ReadonlySet<number>, hunkRow: number): LineSelection {
  const members: number[] = [];
  for (let index = hunkRow + 1; index < rows.length && rows[index].kind !== 'hunk'; index++) {
    if (isSelectableRow(rows[index])) members.push(index);
  }
  const next = new Set(selection);
  if (members.length === 0) return next;
  const unselect = members.every((index) => selection.has(index));
  for (const index of members) {
    if (unselect) next.delete(index);
    else next.add(index);
  }
  return next;
}

/** The selected lines in display order, as `apply_lines` takes them. */
export function selectedLinePositions(rows: readonly DiffRow[], selection: ReadonlySet<number>): LineRefDto[] {
  const positions: LineRefDto[] = [];
  for (const index of [...selection].sort((a, b) => a - b)) {
    const row = rows[index];
    if (row && isSelectableRow(row) && row.position) positions.push(row.position);
  }
  return positions;
}

/** Index 0 and every line whose commit differs from the line before it. */
export function blameBlockStarts(lines: readonly BlameLine[]): Set<number> {
  const starts = new Set<number>();
  for (let index = 0; index < lines.length; index++) {
    if (index === 0 || lines[index].commit !== lines[index - 1].commit) starts.add(index);
  }
  return starts;
}

export function blameText(lines: readonly BlameLine[]): string {
  return lines.map((line) => line.content).join('\n');
}
