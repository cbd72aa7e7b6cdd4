// Path arithmetic for the folders the dialogs propose, and the paths shown to the user.

import { isValidFolderName } from './validation';
import type { WorktreeEntry } from './types';

const trailingSeparators = /[/\\]+$/;

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/** The folder a clone of that address gets by default, or the empty text. */
export function cloneFolderName(address: string): string {
  const parts = address.trim().replace(trailingSeparators, '').split(/[/\\:]/);
  let name = parts[parts.length - 1];
  if (name.endsWith('.git')) name = name.slice(0, -4);
  return isValidFolderName(name) ? name : '';
}

/** The folder holding the last path of the list. */
export function lastParentFolder(paths: readonly string[]): string {
  const last = paths[paths.length - 1];
  if (last === undefined) return '';
  const separator = lastSeparator(last);
  return separator > 0 ? last.slice(0, separator) : '';
}

export function joinPath(folder: string, name: string): string {
  const separator = folder.includes('\\') ? '\\' : '/';
  return folder.replace(trailingSeparators, '') + separator + name;
}

export function lastPathComponent(path: string): string {
  const trimmed = path.replace(trailingSeparators, '');
  return trimmed.slice(lastSeparator(trimmed) + 1);
}

export function worktreeLabel(worktree: WorktreeEntry): string {
  return worktree.branch ?? lastPathComponent(worktree.path);
}

/** A sibling folder of the repository named after it and the branch: /src/app-feature-login. */
export function defaultWorktreePath(repositoryPath: string, branch: string): string {
  const suffix = branch.trim().replace(/[/\\]+/g, '-');
  if (suffix === '') return '';
  const separator = repositoryPath.includes('\\') ? '\\' : '/';
  const path = repositoryPath.length > 1 ? repositoryPath.replace(trailingSeparators, '') : repositoryPath;
  const at = path.lastIndexOf(separator);
  // A repository right under the root gets a sibling at the root, never a folder inside itself.
  const parent = at < 0 ? path : path.slice(0, at);
  return parent + separator + path.slice(at + 1) + '-' + suffix;
}

/** The remote a new branch is published to. */
export function defaultRemote(names: readonly string[]): string | null {
  return names.includes('origin') ? 'origin' : (names[0] ?? null);
}

/** The user's home folder shown as "~". */
export function shortenHome(path: string): string {
  return path.replace(/\\/g, '/').replace(/^(?:[A-Za-z]:\/Users\/[^/]+|\/Users\/[^/]+|\/home\/[^/]+)(?=\/|$)/, '~');
}

/** A path inside the repository as `.gitmodules` may give it: relative, without "..", "." or
 * empty components, so a crafted repository cannot point the program at another folder. */
export function isInsideRelativePath(path: string): boolean {
  if (path === '' || path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z]:/.test(path)) return false;
  return path.split(/[/\\]/).every((part) => part !== '' && part !== '.' && part !== '..');
}
