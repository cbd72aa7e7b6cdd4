// The texts proposed when creating a pull request: destination, title, description, and what
// must be pushed first.

import { withoutRemotePrefix } from './history';
import { withoutLeadingKeys } from './jira';
import { formatNumber } from './text';
import type { BranchComparison, JiraIssue, LocalBranch, RemoteBranches } from './types';

/** The longest title the forges accept, in characters. */
export const titleLimit = 255;

/** The branch names of a remote without its prefix, leaving out HEAD; null for an unknown remote. */
export function remoteBranchNames(remotes: readonly RemoteBranches[], remote: string): string[] | null {
  const entry = remotes.find((candidate) => candidate.remote === remote);
  if (!entry) return null;
  return entry.branches.map((branch) => withoutRemotePrefix(branch.name, remote)).filter((name) => name !== 'HEAD');
}

/** Hotfix and release branches go to main first, every other branch to develop first. */
export function defaultDestination(source: string, destinations: readonly string[]): string | null {
  const left = destinations.filter((destination) => destination !== source);
  const preferred =
    source.startsWith('hotfix/') || source.startsWith('release/') ? ['main', 'master', 'develop'] : ['develop', 'main', 'master'];
  return preferred.find((name) => left.includes(name)) ?? left[0] ?? null;
}

/** feature/ABC-12-add-login gives Add login. */
export function titleFromBranch(branch: string, keys: readonly string[]): string {
  const last = branch.slice(branch.lastIndexOf('/') + 1);
  const words = withoutLeadingKeys(last, keys)
    .replace(/[-_\s]+/gu, ' ')
    .trim();
  if (words === '') return branch;
  const first = String.fromCodePoint(words.codePointAt(0)!);
  return first.toUpperCase() + words.slice(first.length);
}

export function proposedTitle(
  branch: string,
  keys: readonly string[],
  issue: JiraIssue | null,
  comparison: BranchComparison | null
): string {
  let title: string;
  if (issue) title = `${issue.key} ${issue.summary}`;
  else if (comparison && comparison.totalCommits === 1 && comparison.commits.length === 1) title = comparison.commits[0].summary;
  else title = (keys.length > 0 ? keys[0] + ' ' : '') + titleFromBranch(branch, keys);
  // Cut by code points, so that a surrogate pair is never split.
  const characters = [...title];
  return characters.length > titleLimit ? characters.slice(0, titleLimit).join('') : title;
}

export function proposedDescription(comparison: BranchComparison | null, keys: readonly string[]): string {
  const lines: string[] = [];
  if (comparison) {
    for (const commit of comparison.commits) lines.push('- ' + withoutLeadingKeys(commit.summary, keys));
    const others = comparison.totalCommits - comparison.commits.length;
    if (others > 0) lines.push(`- … et ${formatNumber(others)} ${others > 1 ? 'autres commits' : 'autre commit'}`);
  }
  if (keys.length > 0) {
    if (lines.length > 0) lines.push('');
    lines.push(`${keys.length > 1 ? 'Tickets' : 'Ticket'} : ${keys.join(', ')}`);
  }
  return lines.join('\n');
}

/** 3 commits · 1 fichier modifié. */
export function comparisonSummary(comparison: BranchComparison): string {
  const commits = comparison.totalCommits;
  const files = comparison.changedFiles;
  return (
    `${formatNumber(commits)} ${commits > 1 ? 'commits' : 'commit'} · ` +
    `${formatNumber(files)} ${files > 1 ? 'fichiers modifiés' : 'fichier modifié'}`
  );
}

/** What must be pushed before the pull request can be created; null for nothing. */
export type PushNeed = { kind: 'publish' | 'commits'; count: number } | null;

export function pushNeed(branch: LocalBranch, remote: string): PushNeed {
  if (branch.upstream !== `${remote}/${branch.name}`) return { kind: 'publish', count: 0 };
  return branch.ahead > 0 ? { kind: 'commits', count: branch.ahead } : null;
}

export function pushNotice(need: PushNeed, service = 'Bitbucket'): string | null {
  if (need === null) return null;
  if (need.kind === 'publish') {
    return `Cette branche n’est pas encore sur ${service} : elle sera envoyée (push) avant la création.`;
  }
  if (need.count === 1) return `1 commit n’est pas encore sur ${service} : la branche sera envoyée (push) avant la création.`;
  return `${formatNumber(need.count)} commits ne sont pas encore sur ${service} : la branche sera envoyée (push) avant la création.`;
}
