// What a sidebar row stands for when it opens a menu or asks for an action.

import type { LocalBranch, RefTarget, StashEntry, SubmoduleEntry, WorktreeEntry } from '$lib/logic/types';

export type MenuTarget =
  | { kind: 'local'; branch: LocalBranch }
  | { kind: 'remote'; branch: RefTarget; remote: string }
  | { kind: 'remoteGroup'; remote: string }
  | { kind: 'tag'; tag: RefTarget }
  | { kind: 'stash'; stash: StashEntry }
  | { kind: 'submodule'; submodule: SubmoduleEntry }
  | { kind: 'worktree'; worktree: WorktreeEntry }
  | { kind: 'lfsPattern'; pattern: string };

export type SwitchTarget = Extract<MenuTarget, { kind: 'local' | 'remote' }>;
export type FolderTarget = Extract<MenuTarget, { kind: 'submodule' | 'worktree' }>;

/** Rows shown at first in each long list, and added per "Afficher plus". */
export const listStep = 200;
