import { describe, expect, it, vi } from 'vitest';
import type { AtlassianGateway } from '$lib/shell/gateways';
import { defaultForgeSettings } from '$lib/logic/forge';
import type { ForgeSettingsSummary, JiraIssue } from '$lib/logic/types';
import { AtlassianStore } from './atlassian.svelte';

const jira = { site: 'https://team.atlassian.net', email: 'ada@example.org', displayName: 'Ada', method: 'token' as const };
const account = { displayName: 'Ada', method: 'oauth' as const };

const issue = (key: string) => ({ key, summary: `Ticket ${key}` }) as JiraIssue;
const refusal = (code: string) => ({ code, message: '' });

function gateway(answers: { settings?: () => Promise<ForgeSettingsSummary>; projects?: () => Promise<string[]> } = {}) {
  return {
    settings: vi.fn(answers.settings ?? (async () => defaultForgeSettings())),
    jiraProjects: vi.fn(answers.projects ?? (async () => ['APP', 'OPS'])),
    issue: vi.fn(async (key: string) => issue(key)),
    openLink: vi.fn(async () => {})
  };
}

const store = (backend: ReturnType<typeof gateway>) => new AtlassianStore(backend as unknown as AtlassianGateway);

describe('AtlassianStore', () => {
  it('before initialize: nothing connected, linking on, no browser sign-in, not loaded', () => {
    const accounts = store(gateway());
    expect(accounts.loaded).toBe(false);
    expect(accounts.settings).toEqual(defaultForgeSettings());
    expect(accounts.settings.linkIssues).toBe(true);
    expect(Object.values(accounts.settings.oauth).some(Boolean)).toBe(false);
    expect(accounts.connectedForges).toEqual([]);
  });

  it.each([
    ['a failed read', async () => Promise.reject(refusal('unknownCommand'))],
    ['an unexpected throw', async () => Promise.reject(new Error('boom'))]
  ])('initialize after %s: the defaults, loaded, and no project read', async (_case, settings) => {
    const backend = gateway({ settings });
    const accounts = store(backend);
    await accounts.initialize();
    expect(accounts.loaded).toBe(true);
    expect(accounts.settings).toEqual(defaultForgeSettings());
    expect(backend.jiraProjects).not.toHaveBeenCalled();
    expect(accounts.linking).toBe(false);
  });

  it.each([
    // jira, linkIssues, projects answer, linking
    [null, true, ['APP'], false],
    [jira, true, ['APP'], true],
    [jira, false, ['APP'], false],
    [jira, true, [], false],
    [jira, true, refusal('unauthorized'), false]
  ])('jira %o, linkIssues %s, projects %o: linking %s', async (site, linkIssues, projects, linking) => {
    const backend = gateway({
      settings: async () => ({ ...defaultForgeSettings(), jira: site, linkIssues }),
      projects: async () => (Array.isArray(projects) ? projects : Promise.reject(projects))
    });
    const accounts = store(backend);
    await accounts.initialize();
    expect(backend.jiraProjects).toHaveBeenCalledTimes(site ? 1 : 0);
    expect(accounts.linking).toBe(linking);
    expect([...accounts.projects]).toEqual(site && Array.isArray(projects) ? projects : []);
  });

  it('reports each forge connected on its own, in the fixed forge order', async () => {
    const accounts = store(gateway({ settings: async () => ({ ...defaultForgeSettings(), github: account, gitlab: account }) }));
    await accounts.initialize();
    expect([accounts.bitbucketConnected, accounts.gitlabConnected, accounts.githubConnected, accounts.azureConnected]).toEqual([
      false,
      true,
      true,
      false
    ]);
    expect(accounts.connectedTo('github')).toBe(true);
    expect(accounts.connectedForges).toEqual(['gitlab', 'github']);
  });

  it('shares one issue call per key; a failure is asked again, an answer never', async () => {
    const backend = gateway();
    backend.issue.mockImplementationOnce(async () => Promise.reject(refusal('serviceUnreachable')));
    const accounts = store(backend);
    const first = accounts.issue('APP-1');
    expect(accounts.issue('APP-1')).toBe(first);
    await expect(first).rejects.toEqual(refusal('serviceUnreachable'));
    expect(await accounts.issue('APP-1')).toEqual(issue('APP-1'));
    expect(await accounts.issue('APP-1')).toEqual(issue('APP-1'));
    await accounts.issue('APP-2');
    expect(backend.issue.mock.calls).toEqual([['APP-1'], ['APP-1'], ['APP-2']]);
  });

  it('keeps pull requests and pipelines 30 s, one back-off per forge', () => {
    let now = 1_000;
    const accounts = new AtlassianStore(gateway() as unknown as AtlassianGateway, () => now);
    accounts.pipelineCache.set('app', []);
    accounts.pullRequestCache.set('app', []);
    now += 29_999;
    expect(accounts.pipelineCache.get('app')).toEqual([]);
    now += 1;
    expect(accounts.pipelineCache.get('app')).toBeUndefined();
    expect(accounts.pullRequestCache.get('app')).toBeUndefined();
    accounts.backoffs.github.refused();
    expect(accounts.backoffs.github.delay(30_000)).toBe(120_000);
    expect(accounts.backoffs.bitbucket.delay(30_000)).toBe(30_000);
  });

  it('opens a link through the shell and passes its failure on', async () => {
    const backend = gateway();
    const accounts = store(backend);
    await accounts.openLink('https://team.atlassian.net/browse/APP-1');
    expect(backend.openLink).toHaveBeenCalledWith('https://team.atlassian.net/browse/APP-1');
    backend.openLink.mockRejectedValueOnce('refused');
    await expect(accounts.openLink('https://x.example')).rejects.toBe('refused');
  });
});
