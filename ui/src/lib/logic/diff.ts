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

export type DiffRowKind = 'hunk' | DiffLineKind;

export interface DiffRow {
  kind: DiffRowKind;
  oldLine: number | null;
  newLine: number | null;
  /** Null for a hunk row; else the line's place in the diff, in the form `apply_lines` takes. */
  position: LineRefDto | null;
}

const rowKinds: readonly DiffRowKind[] = ['hunk', 'context', 'added', 'removed', 'note'];
const kindCodes = new Map(rowKinds.map((kind, code) => [kind, code]));
const noLine = -1;

/**
 * Where each shown line came from, in columns of numbers: a diff of any size costs a few bytes a
 * line here, and a row object exists only for the line asked about.
 */
export class DiffRows {
  readonly length: number;
  private readonly kinds: Uint8Array;
  private readonly oldLines: Int32Array;
  private readonly newLines: Int32Array;
  /** The hunk of each row, and the row of each hunk's header. */
  private readonly hunkOf: Int32Array;
  private readonly hunkRows: Int32Array;

  constructor(hunks: readonly DiffHunk[]) {
    let length = hunks.length;
    for (const hunk of hunks) length += hunk.lines.length;
    this.length = length;
    this.kinds = new Uint8Array(length);
    this.oldLines = new Int32Array(length).fill(noLine);
    this.newLines = new Int32Array(length).fill(noLine);
    this.hunkOf = new Int32Array(length);
    this.hunkRows = new Int32Array(hunks.length);
    let row = 0;
    for (let hunk = 0; hunk < hunks.length; hunk++) {
      this.hunkRows[hunk] = row;
      this.hunkOf[row++] = hunk;
      for (const { kind, oldLine, newLine } of hunks[hunk].lines) {
        this.kinds[row] = kindCodes.get(kind) ?? 0;
        if (oldLine !== null) this.oldLines[row] = oldLine;
        if (newLine !== null) this.newLines[row] = newLine;
        this.hunkOf[row++] = hunk;
      }
    }
  }

  kind(index: number): DiffRowKind | undefined {
    return index >= 0 && index < this.length ? rowKinds[this.kinds[index]] : undefined;
  }

  oldLine(index: number): number | null {
    const line = this.oldLines[index];
    return line === undefined || line === noLine ? null : line;
  }

  newLine(index: number): number | null {
    const line = this.newLines[index];
    return line === undefined || line === noLine ? null : line;
  }

  position(index: number): LineRefDto | null {
    const kind = this.kind(index);
    if (kind === undefined || kind === 'hunk') return null;
    const hunk = this.hunkOf[index];
    return { hunk, line: index - this.hunkRows[hunk] - 1 };
  }

  /** Added and removed rows only. */
  isSelectable(index: number): boolean {
    const kind = this.kind(index);
    return kind === 'added' || kind === 'removed';
  }

  at(index: number): DiffRow | undefined {
    const kind = this.kind(index);
    if (kind === undefined) return undefined;
    return { kind, oldLine: this.oldLine(index), newLine: this.newLine(index), position: this.position(index) };
  }
}

/**
 * The shown lines, one per row and in the same order (hunk headers and the diff's own line
 * strings, not copies), and the rows that remember where each came from. Lines stay apart, so
 * that a carriage return inside a line never makes two lines of one row.
 */
export function flattenDiff(hunks: readonly DiffHunk[]): { lines: string[]; rows: DiffRows } {
  const lines: string[] = [];
  for (const { header, lines: hunkLines } of hunks) {
    lines.push(header);
    for (let line = 0; line < hunkLines.length; line++) lines.push(hunkLines[line].content);
  }
  return { lines, rows: new DiffRows(hunks) };
}

/** A set of row indexes; only added and removed rows are ever in it. */
export type LineSelection = Set<number>;

/** Adds (or removes) every selectable row between two indexes, both included. */
export function selectRowRange(rows: DiffRows, selection: ReadonlySet<number>, from: number, to: number, select: boolean): LineSelection {
  const next = new Set(selection);
  const last = Math.min(Math.max(from, to), rows.length - 1);
  for (let index = Math.max(0, Math.min(from, to)); index <= last; index++) {
    if (!rows.isSelectable(index)) continue;
    if (select) next.add(index);
    else next.delete(index);
  }
  return next;
}

/** Selects every changed line of a hunk, or unselects them all when all already are. */
export function toggleHunkRows(rows: DiffRows, selection: ReadonlySet<number>, hunkRow: number): LineSelection {
  const members: number[] = [];
  for (let index = hunkRow + 1; index < rows.length && rows.kind(index) !== 'hunk'; index++) {
    if (rows.isSelectable(index)) members.push(index);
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
export function selectedLinePositions(rows: DiffRows, selection: ReadonlySet<number>): LineRefDto[] {
  const positions: LineRefDto[] = [];
  for (const index of [...selection].sort((a, b) => a - b)) {
    const position = rows.isSelectable(index) ? rows.position(index) : null;
    if (position) positions.push(position);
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
