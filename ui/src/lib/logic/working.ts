// The working-tree panel's multi-file selection, the file to show after the lists are reread,
// and counts over the working changes.

import type { DiffSide, FileChange, WorkingChanges } from './types';

/** The multi-file selection of the working-tree lists; it always lies on one side. */
export interface PickedFiles {
  side: DiffSide;
  paths: Set<string>;
  /** The path a range selection starts from. */
  anchor: string | null;
}

/** The file whose diff is shown. */
export interface WorkingSelection {
  file: FileChange;
  side: DiffSide;
}

export interface CommitDraft {
  subject: string;
  body: string;
  amend: boolean;
}

export function emptyPicked(): PickedFiles {
  return { side: 'unstaged', paths: new Set(), anchor: null };
}

export function emptyWorkingChanges(): WorkingChanges {
  return { staged: [], unstaged: [], totalStaged: 0, totalUnstaged: 0 };
}

function sameFile(a: FileChange, b: FileChange): boolean {
  return (
    a.path === b.path &&
    a.oldPath === b.oldPath &&
    a.status === b.status &&
    a.untracked === b.untracked &&
    a.conflicted === b.conflicted &&
    a.additions === b.additions &&
    a.deletions === b.deletions
  );
}

function sameFiles(a: readonly FileChange[], b: readonly FileChange[]): boolean {
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index++) if (!sameFile(a[index], b[index])) return false;
  return true;
}

/**
 * The lists just read, with the previous list of each side in place of an equal one, and the
 * previous value itself when nothing changed: a read that finds nothing new changes nothing on
 * screen, and a side that did not change is not grouped again. A list that moved whole to the
 * other side (everything staged while nothing was, or the reverse) is the previous array too, so
 * that its grouping is not done again either.
 */
export function keepUnchanged(previous: WorkingChanges, next: WorkingChanges): WorkingChanges {
  const kept = (list: FileChange[], same: FileChange[], other: FileChange[]) =>
    sameFiles(same, list) ? same : other.length > 0 && sameFiles(other, list) ? other : list;
  const staged = kept(next.staged, previous.staged, previous.unstaged);
  const unstaged = kept(next.unstaged, previous.unstaged, previous.staged);
  if (
    staged === previous.staged &&
    unstaged === previous.unstaged &&
    next.totalStaged === previous.totalStaged &&
    next.totalUnstaged === previous.totalUnstaged
  ) {
    return previous;
  }
  return { staged, unstaged, totalStaged: next.totalStaged, totalUnstaged: next.totalUnstaged };
}

export function emptyCommitDraft(): CommitDraft {
  return { subject: '', body: '', amend: false };
}

export function isPicked(picked: PickedFiles, side: DiffSide, path: string): boolean {
  return picked.side === side && picked.paths.has(path);
}

export function pickOne(side: DiffSide, path: string): PickedFiles {
  return { side, paths: new Set([path]), anchor: path };
}

export function togglePicked(picked: PickedFiles, side: DiffSide, path: string): PickedFiles {
  if (picked.side !== side) return pickOne(side, path);
  const paths = new Set(picked.paths);
  if (paths.has(path)) paths.delete(path);
  else paths.add(path);
  return { side, paths, anchor: path };
}

/** Every path of the display order between the anchor and the path; a plain click without anchor. */
export function pickRange(
  picked: PickedFiles,
  side: DiffSide,
  path: string,
  ordered: readonly string[],
  additive: boolean
): PickedFiles {
  const anchor = picked.side === side ? picked.anchor : null;
  const from = anchor === null ? -1 : ordered.indexOf(anchor);
  const to = ordered.indexOf(path);
  if (from < 0 || to < 0) return pickOne(side, path);
  const paths = new Set(additive ? picked.paths : []);
  for (let index = Math.min(from, to); index <= Math.max(from, to); index++) paths.add(ordered[index]);
  return { side, paths, anchor };
}

export function pickMany(picked: PickedFiles, side: DiffSide, paths: readonly string[], additive: boolean): PickedFiles {
  const next = new Set(additive && picked.side === side ? picked.paths : []);
  for (const path of paths) next.add(path);
  return { side, paths: next, anchor: paths[0] ?? null };
}

/** Drops the paths that left the selection's list; the very same selection when nothing left. */
export function prunePicked(picked: PickedFiles, changes: WorkingChanges): PickedFiles {
  const present = new Set(changes[picked.side].map((file) => file.path));
  const paths = new Set([...picked.paths].filter((path) => present.has(path)));
  const anchor = picked.anchor !== null && present.has(picked.anchor) ? picked.anchor : null;
  if (paths.size === picked.paths.size && anchor === picked.anchor) return picked;
  return { side: picked.side, paths, anchor };
}

/** The picked entries of the selection's side, in list order. */
export function pickedChanges(picked: PickedFiles, changes: WorkingChanges): FileChange[] {
  return changes[picked.side].filter((file) => picked.paths.has(file.path));
}

/** After a reread: the same file, else the one that moved into its place, else the first one. */
export function nextWorkingSelection(
  previous: WorkingChanges,
  next: WorkingChanges,
  current: WorkingSelection | null
): WorkingSelection | null {
  const fallback: WorkingSelection | null =
    next.unstaged.length > 0
      ? { file: next.unstaged[0], side: 'unstaged' }
      : next.staged.length > 0
        ? { file: next.staged[0], side: 'staged' }
        : null;
  if (current === null) return fallback;
  const list = next[current.side];
  const same = list.find((file) => file.path === current.file.path);
  if (same) return { file: same, side: current.side };
  if (list.length === 0) return fallback;
  const before = previous[current.side].findIndex((file) => file.path === current.file.path);
  return { file: list[Math.min(Math.max(before, 0), list.length - 1)], side: current.side };
}

function isCut(changes: WorkingChanges): boolean {
  return changes.staged.length !== changes.totalStaged || changes.unstaged.length !== changes.totalUnstaged;
}

/** Distinct changed paths; the totals when a list is cut (its paths are not all known). */
export function changedFileCount(changes: WorkingChanges): number {
  if (isCut(changes)) return changes.totalStaged + changes.totalUnstaged;
  const paths = new Set<string>();
  for (const file of changes.staged) paths.add(file.path);
  for (const file of changes.unstaged) paths.add(file.path);
  return paths.size;
}

/** Whether anything but untracked files is changed. */
export function hasTrackedChanges(changes: WorkingChanges): boolean {
  return (
    changes.totalStaged > 0 ||
    changes.unstaged.length !== changes.totalUnstaged ||
    changes.unstaged.some((file) => !file.untracked)
  );
}

/** The paths to stage or unstage for a file: both sides of a rename. */
export function stagingPaths(file: FileChange): string[] {
  return file.oldPath ? [file.path, file.oldPath] : [file.path];
}
