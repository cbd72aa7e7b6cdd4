// Matching behind the search fields: the palette's fuzzy scoring, the plain filters of the
// repository, hosted-repository and member lists, and wrap-around stepping in lists.

import type { ForgeMember, HostedRepository, RepositorySummary } from './types';

const diacritics = /\p{Diacritic}/gu;
const combiningDiacriticalMarks = /[\u0300-\u036f]/g;
const combiningMarks = /\p{M}/gu;
const letterOrDigit = /[\p{L}\p{N}]/u;
const whiteSpace = /\s+/u;

/** Palette folding: every Diacritic character goes ("^" and "·" too), not only accents. */
function paletteFold(text: string): string {
  return text.normalize('NFD').replace(diacritics, '').toLowerCase();
}

function repositoryFold(text: string): string {
  return text.normalize('NFD').replace(combiningDiacriticalMarks, '').toLowerCase();
}

function memberFold(text: string): string {
  return text.normalize('NFD').replace(combiningMarks, '').toLowerCase();
}

/**
 * Fuzzy score of a palette label: higher is better, null when some query letter cannot be found
 * in order. Consecutive letters and word starts earn points, gaps cost at most 1 each.
 */
export function fuzzyScore(query: string, label: string): number | null {
  const wanted = [...paletteFold(query).replace(/\s/gu, '')];
  if (wanted.length === 0) return 0;
  // Positions count characters (code points), so a letter beyond an emoji is still consecutive.
  const text = [...paletteFold(label)];
  let score = 0;
  let from = 0;
  let previous = -2;
  for (const character of wanted) {
    let found = -1;
    for (let i = from; i < text.length; i++) {
      if (text[i] === character) {
        found = i;
        break;
      }
    }
    if (found < 0) return null;
    if (found === previous + 1) score += 4;
    if (found === 0 || !letterOrDigit.test(text[found - 1])) score += 6;
    score -= 0.25 * Math.min(found - from, 4);
    previous = found;
    from = found + 1;
  }
  return score;
}

/** The commands that match, best first; equal scores keep the commands' order. */
export function rankCommands<C extends { label: string }>(commands: readonly C[], query: string): C[] {
  if (query.trim() === '') return commands.slice();
  const scored: { command: C; score: number; index: number }[] = [];
  commands.forEach((command, index) => {
    const score = fuzzyScore(query, command.label);
    if (score !== null) scored.push({ command, score, index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.map((entry) => entry.command);
}

/** The next index in a list of `count` items, wrapping at both ends; -1 for an empty list. */
export function stepIndex(current: number, step: number, count: number): number {
  if (count <= 0) return -1;
  return (((current + step) % count) + count) % count;
}

// Folded once per summary: a search field filters the same summaries again on every key.
const foldedRepositories = new WeakMap<RepositorySummary, { name: string; path: string; foldedName: string; foldedPath: string }>();

function foldedRepository(repository: RepositorySummary) {
  let folded = foldedRepositories.get(repository);
  // A summary changed in place folds again.
  if (folded === undefined || folded.name !== repository.name || folded.path !== repository.path) {
    folded = {
      name: repository.name,
      path: repository.path,
      foldedName: repository.name.toLocaleLowerCase('fr'),
      foldedPath: repository.path.toLocaleLowerCase('fr')
    };
    foldedRepositories.set(repository, folded);
  }
  return folded;
}

export function filterRepositories(repositories: readonly RepositorySummary[], query: string): RepositorySummary[] {
  const wanted = query.trim().toLocaleLowerCase('fr');
  if (wanted === '') return repositories.slice();
  return repositories.filter((repository) => {
    const { foldedName, foldedPath } = foldedRepository(repository);
    return foldedName.includes(wanted) || foldedPath.includes(wanted);
  });
}

function repositoryTerms(query: string): string[] {
  return repositoryFold(query)
    .split(whiteSpace)
    .filter((term) => term !== '');
}

/** Repositories holding every term, those whose slug starts with the first term first. */
export function filterHostedRepositories(repositories: readonly HostedRepository[], query: string): HostedRepository[] {
  const terms = repositoryTerms(query);
  if (terms.length === 0) return repositories.slice();
  const leading: HostedRepository[] = [];
  const others: HostedRepository[] = [];
  for (const repository of repositories) {
    const text = repositoryFold(
      [repository.slug, repository.name, repository.project ?? '', repository.workspace].join(' ')
    );
    if (!terms.every((term) => text.includes(term))) continue;
    (repositoryFold(repository.slug).startsWith(terms[0]) ? leading : others).push(repository);
  }
  return leading.concat(others);
}

/** Where the first query term lies in the text, counted in the folded text; null when absent. */
export function matchRange(text: string, query: string): [number, number] | null {
  const term = repositoryTerms(query)[0];
  if (term === undefined) return null;
  const start = repositoryFold(text).indexOf(term);
  return start < 0 ? null : [start, start + term.length];
}

/**
 * The text cut around the part `matchRange` finds: before, matched, after, in the text's own
 * characters (a decomposed accent folds to fewer characters); null when nothing matches.
 */
export function matchParts(text: string, query: string): [string, string, string] | null {
  const range = matchRange(text, query);
  if (range === null) return null;
  const [from, to] = range;
  let folded = 0;
  let start = -1;
  let end = text.length;
  for (let i = 0; i < text.length; ) {
    const point = text.codePointAt(i) ?? 0;
    const width = point > 0xffff ? 2 : 1;
    const next = folded + repositoryFold(text.slice(i, i + width)).length;
    if (start < 0 && next > from) start = i;
    if (next >= to) {
      end = i + width;
      break;
    }
    folded = next;
    i += width;
  }
  // Marks that trail the last matched letter belong to it.
  while (end < text.length && /\p{M}/u.test(text[end])) end += 1;
  if (start < 0) return null;
  return [text.slice(0, start), text.slice(start, end), text.slice(end)];
}

/** The address to clone with, falling back to the other protocol's address. */
export function cloneUrl(repository: HostedRepository, protocol: string): string | null {
  return protocol === 'ssh' ? (repository.sshUrl ?? repository.httpsUrl) : (repository.httpsUrl ?? repository.sshUrl);
}

export function filterMembers(members: readonly ForgeMember[], query: string): ForgeMember[] {
  const wanted = memberFold(query.trim());
  if (wanted === '') return members.slice();
  return members.filter((member) => memberFold(member.name).includes(wanted));
}

/** The members not already chosen (by id), in their order. */
export function withoutMembers(members: readonly ForgeMember[], excluded: readonly ForgeMember[]): ForgeMember[] {
  const ids = new Set(excluded.map((member) => member.id));
  return members.filter((member) => !ids.has(member.id));
}
