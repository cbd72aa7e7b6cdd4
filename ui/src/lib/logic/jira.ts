// Jira issue keys found in commit messages and branch names.

// A project word of 2 to 10 characters, "-", a number of 1 to 9 digits not starting with 0,
// with no letter, digit or "_" before it and no letter or digit after it.
const keyPattern = /(?<![\p{L}\p{N}_])(\p{L}[\p{L}\p{N}_]{1,9})-([1-9][0-9]{0,8})(?![\p{L}\p{N}])/gu;
const keyAtStart = /^(\p{L}[\p{L}\p{N}_]{1,9}-[1-9][0-9]{0,8})(?![\p{L}\p{N}])/u;

/**
 * The keys of known projects in a text, each once, in order. Unless lenient, the project part
 * must already be written in capitals.
 */
export function issueKeys(text: string, projects: readonly string[], lenient = false): string[] {
  if (projects.length === 0) return [];
  const known = new Set(projects);
  const keys: string[] = [];
  for (const [, project, number] of text.matchAll(keyPattern)) {
    const upper = project.toUpperCase();
    if (!lenient && project !== upper) continue;
    if (!known.has(upper)) continue;
    const key = upper + '-' + number;
    if (!keys.includes(key)) keys.push(key);
  }
  return keys;
}

/** The message's keys, then those of the branches pointing at the commit, each once. */
export function issueKeysOfCommit(message: string, branchNames: readonly string[], projects: readonly string[]): string[] {
  const keys = issueKeys(message, projects);
  for (const branch of branchNames) {
    for (const key of issueKeys(branch, projects, true)) if (!keys.includes(key)) keys.push(key);
  }
  return keys;
}

const separators = ':,-–—';

/** Length of one leading key of the list (bare, in [ ] or in ( )) with its spaces and separator. */
function leadingKeyLength(text: string, keys: ReadonlySet<string>): number {
  let at = text.length - text.trimStart().length;
  const open = text[at];
  const close = open === '[' ? ']' : open === '(' ? ')' : null;
  if (close) at++;
  const key = keyAtStart.exec(text.slice(at));
  // Branch names write keys in lower case: the list holds them in capitals.
  if (!key || !keys.has(key[1].toUpperCase())) return 0;
  at += key[1].length;
  if (close) {
    if (text[at] !== close) return 0;
    at++;
  }
  while (at < text.length && /\s/u.test(text[at])) at++;
  if (at < text.length && separators.includes(text[at])) at++;
  while (at < text.length && /\s/u.test(text[at])) at++;
  return at;
}

/** The text without the issue keys it starts with, unless nothing but them would be left. */
export function withoutLeadingKeys(text: string, keys: readonly string[]): string {
  const known = new Set(keys);
  let rest = text;
  for (;;) {
    const length = leadingKeyLength(rest, known);
    if (length === 0 || rest.slice(length).trim() === '') return rest;
    rest = rest.slice(length);
  }
}

/** The key itself when there is one, "+" and the count when there are several. */
export function keysBadge(keys: readonly string[]): string | null {
  if (keys.length === 0) return null;
  return keys.length === 1 ? keys[0] : '+' + String(keys.length);
}
