// Builders of back-end records for the helpers' tests: the fields a test does not name get
// plain defaults.

import type { FileChange, WorkingChanges } from './types';

export function fileChange(path: string, fields: Partial<FileChange> = {}): FileChange {
  return {
    path,
    oldPath: null,
    status: 'modified',
    untracked: false,
    conflicted: false,
    additions: 1,
    deletions: 0,
    ...fields
  };
}

export function workingChanges(
  staged: FileChange[],
  unstaged: FileChange[],
  totals: Partial<Pick<WorkingChanges, 'totalStaged' | 'totalUnstaged'>> = {}
): WorkingChanges {
  return {
    staged,
    unstaged,
    totalStaged: totals.totalStaged ?? staged.length,
    totalUnstaged: totals.totalUnstaged ?? unstaged.length
  };
}
