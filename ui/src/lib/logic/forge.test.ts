import { describe, expect, it } from 'vitest';
import { defaultForgeSettings, forgeCard, forges, forgeWords, linkKey, repositoryKey, requestReference, serviceList } from './forge';
import type { ForgeLink } from './types';

const link = (forge: ForgeLink['forge']): ForgeLink => ({
  forge,
  remote: 'origin',
  workspace: 'team',
  slug: 'app',
  webUrl: 'https://example.org/team/app'
});

describe('forge vocabulary', () => {
  it('gives every word of every forge', () => {
    const keys = ['service', 'request', 'requests', 'Request', 'Requests', 'short', 'sign', 'Pipelines', 'Steps', 'Builds', 'project'] as const;
    const table = Object.fromEntries(forges.map((forge) => [forge, keys.map((key) => forgeWords(forge)[key])]));
    expect(table).toEqual({
      bitbucket: ['Bitbucket', 'pull request', 'pull requests', 'Pull request', 'Pull requests', 'PR', '#', 'Pipelines', 'Étapes', 'Builds', 'dépôt'],
      gitlab: ['GitLab', 'merge request', 'merge requests', 'Merge request', 'Merge requests', 'MR', '!', 'Pipelines', 'Jobs', 'Builds', 'projet'],
      github: ['GitHub', 'pull request', 'pull requests', 'Pull request', 'Pull requests', 'PR', '#', 'Actions', 'Jobs', 'Checks', 'dépôt'],
      azure: ['Azure Repos', 'pull request', 'pull requests', 'Pull request', 'Pull requests', 'PR', '!', 'Pipelines', 'Jobs', 'Stratégies', 'dépôt']
    });
  });

  it.each([
    [[], 'et', ''],
    [['bitbucket'], 'et', 'Bitbucket'],
    [['gitlab', 'github'], 'ou', 'GitLab ou GitHub'],
    [['bitbucket', 'gitlab', 'github'], 'et', 'Bitbucket, GitLab et GitHub'],
    [['bitbucket', 'gitlab', 'github', 'azure'], 'et', 'Bitbucket, GitLab, GitHub et Azure Repos']
  ] as const)('serviceList(%j, %s) is "%s"', (list, conjunction, text) => {
    expect(serviceList(list, conjunction)).toBe(text);
  });

  it('serviceList joins with "et" by default', () => {
    expect(serviceList(['github', 'azure'])).toBe('GitHub et Azure Repos');
  });

  it('requestReference', () => {
    expect(forges.map((forge) => requestReference(forge, 12))).toEqual(['#12', '!12', '#12', '!12']);
  });

  it('link and repository keys', () => {
    expect(linkKey(link('gitlab'))).toBe('gitlab:origin:team/app');
    expect(repositoryKey(link('bitbucket'))).toBe('team/app');
    expect(repositoryKey(link('gitlab'))).toBe('gitlab:team/app');
    expect(repositoryKey({ forge: 'azure', workspace: 'org/projet', slug: 'app' })).toBe('azure:org/projet/app');
  });

  it('default forge settings', () => {
    expect(defaultForgeSettings()).toEqual({
      jira: null,
      bitbucket: null,
      gitlab: null,
      github: null,
      azure: null,
      linkIssues: true,
      oauth: { jira: false, bitbucket: false, gitlab: false, github: false, azure: false }
    });
  });
});

describe('forgeCard', () => {
  it.each([
    [[], 'bitbucket', 'Depuis un hébergeur', 'Bitbucket, GitLab, GitHub ou Azure Repos'],
    [['gitlab'], 'gitlab', 'Depuis GitLab', 'Vos projets, en un clic'],
    [['azure'], 'azure', 'Depuis Azure Repos', 'Vos dépôts, en un clic'],
    [['github', 'azure'], 'github', 'Depuis un hébergeur', 'GitHub ou Azure Repos'],
    [['bitbucket', 'gitlab', 'github'], 'bitbucket', 'Depuis un hébergeur', 'Bitbucket, GitLab ou GitHub']
  ] as const)('connected %o: %s, %s, %s', (connected, brand, title, description) => {
    expect(forgeCard(connected)).toEqual({ brand, title, description });
  });
});
