import { describe, expect, it } from 'vitest';
import {
  comparisonSummary,
  defaultDestination,
  proposedDescription,
  proposedTitle,
  pushNeed,
  pushNotice,
  remoteBranchNames,
  titleFromBranch
} from './pullRequestForm';
import type { BranchComparison, JiraIssue, LocalBranch, RefTarget } from './types';

const target = (name: string): RefTarget => ({ name, target: '0'.repeat(40), shortTarget: '0000000' });
const comparison = (summaries: string[], totalCommits = summaries.length, changedFiles = 1): BranchComparison => ({
  commits: summaries.map((summary) => ({ summary, body: '' })),
  totalCommits,
  changedFiles
});
const issue: JiraIssue = {
  key: 'ABC-12',
  summary: 'Connexion par e-mail',
  description: '',
  status: 'En cours',
  category: 'inProgress',
  issueType: 'Story',
  priority: null,
  assignee: null,
  parent: null,
  url: 'https://x.atlassian.net/browse/ABC-12'
};

describe('branches', () => {
  it('remoteBranchNames drops the prefix and HEAD; null for an unknown remote', () => {
    const remotes = [
      { remote: 'origin', branches: [target('origin/HEAD'), target('origin/main'), target('origin/feature/x')] },
      { remote: 'fork', branches: [target('fork/main')] }
    ];
    expect(remoteBranchNames(remotes, 'origin')).toEqual(['main', 'feature/x']);
    expect(remoteBranchNames(remotes, 'upstream')).toBeNull();
  });

  it.each([
    ['release/2.0', ['develop', 'main'], 'main'],
    ['hotfix/x', ['develop', 'master'], 'master'],
    ['hotfix/x', ['develop', 'other'], 'develop'],
    ['feature/x', ['main', 'develop'], 'develop'],
    ['feature/x', ['master', 'main'], 'main'],
    ['feature/x', ['staging', 'prod'], 'staging'],
    ['develop', ['develop', 'main'], 'main'],
    ['main', ['main'], null],
    ['feature/x', [], null]
  ])('defaultDestination(%s, %j) is %s', (source, destinations, destination) => {
    expect(defaultDestination(source, destinations)).toBe(destination);
  });
});

describe('titles', () => {
  it.each([
    ['feature/ABC-12-add-login', ['ABC-12'], 'Add login'],
    ['feature/abc-12_add__login', ['ABC-12'], 'Add login'],
    ['fix/élan--rapide', [], 'Élan rapide'],
    ['feature/ABC-12', ['ABC-12'], 'ABC 12'],
    ['wip/---', [], 'wip/---'],
    ['main', [], 'Main']
  ])('titleFromBranch(%s, %j) is "%s"', (branch, keys, title) => {
    expect(titleFromBranch(branch, keys)).toBe(title);
  });

  it.each([
    ['the Jira issue first', issue, comparison(['Un', 'Deux']), 'ABC-12 Connexion par e-mail'],
    ['the one commit', null, comparison(['ABC-12 Ajoute la connexion']), 'ABC-12 Ajoute la connexion'],
    ['the branch with its first key', null, comparison(['Un', 'Deux']), 'ABC-12 Add login'],
    ['the branch without comparison', null, null, 'ABC-12 Add login']
  ])('proposedTitle takes %s', (_, jira, compared, title) => {
    expect(proposedTitle('feature/ABC-12-add-login', ['ABC-12'], jira, compared)).toBe(title);
  });

  it('proposedTitle uses the branch alone without keys', () => {
    expect(proposedTitle('feature/add-login', [], null, comparison(['a', 'b']))).toBe('Add login');
  });

  it('proposedTitle cuts at 255 characters, never inside a surrogate pair', () => {
    const long = { ...issue, summary: 'x'.repeat(247) + '😀'.repeat(10) };
    const title = proposedTitle('b', [], long, null);
    expect([...title]).toHaveLength(255);
    expect(title.endsWith('😀')).toBe(true);
    expect(title.length).toBe(7 + 247 + 2);
  });
});

describe('description and summary', () => {
  it('lists the commits without leading keys, the rest counted, then the tickets', () => {
    expect(proposedDescription(comparison(['ABC-1: Ajoute', '[ABC-2] Corrige'], 4), ['ABC-1', 'ABC-2'])).toBe(
      '- Ajoute\n- Corrige\n- … et 2 autres commits\n\nTickets : ABC-1, ABC-2'
    );
    expect(proposedDescription(comparison(['Ajoute'], 2), ['ABC-1'])).toBe('- Ajoute\n- … et 1 autre commit\n\nTicket : ABC-1');
    expect(proposedDescription(comparison(['Ajoute']), [])).toBe('- Ajoute');
    expect(proposedDescription(comparison([]), ['ABC-1'])).toBe('Ticket : ABC-1');
    expect(proposedDescription(null, [])).toBe('');
  });

  it.each([
    [comparison(['a'], 1, 1), '1 commit · 1 fichier modifié'],
    [comparison(['a', 'b'], 3, 12), '3 commits · 12 fichiers modifiés'],
    [comparison([], 0, 0), '0 commit · 0 fichier modifié']
  ])('comparisonSummary is "%s"', (compared, text) => {
    expect(comparisonSummary(compared)).toBe(text);
  });
});

describe('push before creating', () => {
  const branch = (upstream: string | null, ahead = 0): LocalBranch => ({
    name: 'feature/x',
    target: '0'.repeat(40),
    shortTarget: '0000000',
    upstream,
    ahead,
    behind: 0,
    isCurrent: true
  });

  it.each([
    [branch('origin/feature/x', 0), null],
    [branch('origin/feature/x', 3), { kind: 'commits', count: 3 }],
    [branch(null), { kind: 'publish', count: 0 }],
    [branch('origin/other', 2), { kind: 'publish', count: 0 }],
    [branch('fork/feature/x', 2), { kind: 'publish', count: 0 }]
  ])('pushNeed of %j', (local, need) => {
    expect(pushNeed(local, 'origin')).toEqual(need);
  });

  it('pushNotice', () => {
    expect(pushNotice(null)).toBeNull();
    expect(pushNotice({ kind: 'publish', count: 0 })).toBe(
      'Cette branche n’est pas encore sur Bitbucket : elle sera envoyée (push) avant la création.'
    );
    expect(pushNotice({ kind: 'commits', count: 1 }, 'GitLab')).toBe(
      '1 commit n’est pas encore sur GitLab : la branche sera envoyée (push) avant la création.'
    );
    expect(pushNotice({ kind: 'commits', count: 4 }, 'GitHub')).toBe(
      '4 commits ne sont pas encore sur GitHub : la branche sera envoyée (push) avant la création.'
    );
  });
});
