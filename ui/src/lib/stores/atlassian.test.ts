import { describe, expect, it, vi } from 'vitest';
import type { AtlassianGateway } from '$lib/shell/gateways';
import { defaultForgeSettings } from '$lib/logic/forge';
import type { ForgeSettingsSummary, HostedRepository, JiraIssue } from '$lib/logic/types';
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

/** A promise the test settles when it wants. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const hostedRepository = (slug: string) =>
  ({ workspace: 'team', slug, name: slug, project: null, updatedAt: null, httpsUrl: null, sshUrl: null }) as HostedRepository;

/** Every account command, answering at once unless a test replaces it. */
function accountsGateway() {
  return {
    ...gateway(),
    beginAuthorization: vi.fn(async (product: string) => `https://auth.example/${product}`),
    completeJiraAuthorization: vi.fn(async () => ({ kind: 'connected' as const, account: jira })),
    chooseJiraSite: vi.fn(async () => jira),
    completeBitbucketAuthorization: vi.fn(async () => ({ email: 'ada@example.org', ...account })),
    completeGitLabAuthorization: vi.fn(async () => account),
    cancelAuthorization: vi.fn(async () => null),
    connectJira: vi.fn(async () => jira),
    disconnectJira: vi.fn(async () => null),
    setLinkIssues: vi.fn(async () => null),
    connectBitbucket: vi.fn(async () => ({ email: 'ada@example.org', ...account, method: 'token' as const })),
    disconnectBitbucket: vi.fn(async () => null),
    connectGitLab: vi.fn(async () => ({ ...account, method: 'token' as const })),
    disconnectGitLab: vi.fn(async () => null),
    beginGitHubAuthorization: vi.fn(async () => ({ userCode: 'WDJB-MJHT', verificationUri: 'https://github.com/login/device', expiresIn: 899 })),
    completeGitHubAuthorization: vi.fn(async () => account),
    connectGitHub: vi.fn(async () => ({ ...account, method: 'token' as const })),
    disconnectGitHub: vi.fn(async () => null),
    completeAzureAuthorization: vi.fn(async () => ({ kind: 'connected' as const, account: { organization: 'contoso', ...account } })),
    chooseAzureOrganization: vi.fn(async (name: string) => ({ organization: name, ...account })),
    connectAzure: vi.fn(async (organization: string) => ({ organization, ...account, method: 'token' as const })),
    disconnectAzure: vi.fn(async () => null),
    hostedRepositories: vi.fn(async (forge: string) => [hostedRepository(`${forge}-app`)])
  };
}

const accountsStore = (backend: ReturnType<typeof accountsGateway>) => new AtlassianStore(backend as unknown as AtlassianGateway);

describe('AtlassianStore sign-ins', () => {
  it('a browser sign-in shows its address while it waits, opens it, and connects Jira with fresh projects', async () => {
    const backend = accountsGateway();
    const completion = deferred<{ kind: 'connected'; account: typeof jira }>();
    backend.completeJiraAuthorization.mockReturnValueOnce(completion.promise);
    backend.openLink.mockRejectedValueOnce('no browser');
    const accounts = accountsStore(backend);
    await accounts.issue('APP-1');

    const signIn = accounts.authorizeJira();
    await vi.waitFor(() => expect(accounts.authorizing).toBe('jira'));
    expect(accounts.authorizationUrl).toBe('https://auth.example/jira');
    expect(backend.beginAuthorization).toHaveBeenCalledWith('jira');
    expect(backend.openLink).toHaveBeenCalledWith('https://auth.example/jira');

    completion.resolve({ kind: 'connected', account: jira });
    await signIn;
    expect([accounts.authorizing, accounts.authorizationUrl]).toEqual([null, null]);
    expect(accounts.settings.jira).toEqual(jira);
    expect([...accounts.projects]).toEqual(['APP', 'OPS']);
    expect(accounts.linking).toBe(true);
    await accounts.issue('APP-1');
    expect(backend.issue).toHaveBeenCalledTimes(2);
  });

  it('an account with two Jira sites waits for a choice; cancelling clears it and still tells the back end', async () => {
    const backend = accountsGateway();
    const sites = [
      { id: '1', url: 'https://a.atlassian.net', name: 'A' },
      { id: '2', url: 'https://b.atlassian.net', name: 'B' }
    ];
    backend.completeJiraAuthorization.mockResolvedValue({ kind: 'chooseSite', sites } as never);
    const accounts = accountsStore(backend);

    await accounts.authorizeJira();
    expect(accounts.authorizing).toBeNull();
    expect(accounts.jiraSites).toEqual(sites);
    expect(accounts.settings.jira).toBeNull();
    await accounts.cancelAuthorization();
    expect(accounts.jiraSites).toBeNull();
    expect(backend.cancelAuthorization).toHaveBeenCalledTimes(1);

    await accounts.authorizeJira();
    await accounts.chooseJiraSite('2');
    expect(backend.chooseJiraSite).toHaveBeenCalledWith('2');
    expect(accounts.jiraSites).toBeNull();
    expect(accounts.settings.jira).toEqual(jira);
    expect(backend.jiraProjects).toHaveBeenCalledTimes(1);
  });

  it('an authorization address that is not https is only shown, never handed to the opener', async () => {
    const backend = accountsGateway();
    backend.beginAuthorization.mockResolvedValueOnce('http://127.0.0.1:4000/authorize?state=s');
    const completion = deferred<typeof account>();
    backend.completeGitLabAuthorization.mockReturnValueOnce(completion.promise);
    const accounts = accountsStore(backend);
    const signIn = accounts.authorizeGitLab();
    await vi.waitFor(() => expect(accounts.authorizationUrl).toBe('http://127.0.0.1:4000/authorize?state=s'));
    expect(backend.openLink).not.toHaveBeenCalled();
    completion.resolve(account);
    await signIn;
  });

  it('the end of one sign-in leaves a later sign-in of another product as it is, and passes its failure on', async () => {
    const backend = accountsGateway();
    const jiraCompletion = deferred<never>();
    const gitlabCompletion = deferred<typeof account>();
    backend.completeJiraAuthorization.mockReturnValueOnce(jiraCompletion.promise);
    backend.completeGitLabAuthorization.mockReturnValueOnce(gitlabCompletion.promise);
    const accounts = accountsStore(backend);

    const first = accounts.authorizeJira();
    await vi.waitFor(() => expect(accounts.authorizing).toBe('jira'));
    const second = accounts.authorizeGitLab();
    await vi.waitFor(() => expect(accounts.authorizing).toBe('gitlab'));
    jiraCompletion.reject(refusal('cancelled'));
    await expect(first).rejects.toEqual(refusal('cancelled'));
    expect(accounts.authorizing).toBe('gitlab');
    expect(accounts.authorizationUrl).toBe('https://auth.example/gitlab');

    gitlabCompletion.resolve(account);
    await second;
    expect(accounts.authorizing).toBeNull();
    expect(accounts.settings.gitlab).toEqual(account);
    expect(accounts.settings.jira).toBeNull();
  });

  it('the GitHub device sign-in holds the code without opening the browser; a refusal leaves nothing connected', async () => {
    const backend = accountsGateway();
    const completion = deferred<typeof account>();
    backend.completeGitHubAuthorization.mockReturnValueOnce(completion.promise);
    const accounts = accountsStore(backend);

    const signIn = accounts.authorizeGitHub();
    await vi.waitFor(() => expect(accounts.authorizing).toBe('github'));
    expect(accounts.deviceCode?.userCode).toBe('WDJB-MJHT');
    expect(accounts.authorizationUrl).toBe('https://github.com/login/device');
    expect(backend.openLink).not.toHaveBeenCalled();

    completion.reject(refusal('authorizationDenied'));
    await expect(signIn).rejects.toEqual(refusal('authorizationDenied'));
    expect([accounts.authorizing, accounts.authorizationUrl, accounts.deviceCode]).toEqual([null, null, null]);
    expect(accounts.githubConnected).toBe(false);

    await accounts.authorizeGitHub();
    expect(accounts.settings.github).toEqual(account);
  });

  it('Azure organizations wait for a choice through the end of the sign-in and a later one replaces them', async () => {
    const backend = accountsGateway();
    backend.completeAzureAuthorization.mockResolvedValueOnce({ kind: 'chooseOrganization', organizations: ['contoso', 'fabrikam'] } as never);
    const accounts = accountsStore(backend);

    await accounts.authorizeAzure();
    expect(accounts.azureOrganizations).toEqual(['contoso', 'fabrikam']);
    expect(accounts.authorizing).toBeNull();
    await accounts.chooseAzureOrganization('fabrikam');
    expect(accounts.azureOrganizations).toBeNull();
    expect(accounts.settings.azure?.organization).toBe('fabrikam');

    backend.completeAzureAuthorization.mockResolvedValueOnce({ kind: 'chooseOrganization', organizations: ['contoso'] } as never);
    await accounts.authorizeAzure();
    await accounts.authorizeBitbucket();
    expect(accounts.azureOrganizations).toBeNull();
  });
});

describe('AtlassianStore connections', () => {
  it('token connections send their fields and a refusal changes nothing', async () => {
    const backend = accountsGateway();
    const accounts = accountsStore(backend);
    await accounts.connectJira('http://127.0.0.1:8080', 'ada@example.org', 'secret');
    await accounts.connectBitbucket('ada@example.org', 'bb-token');
    await accounts.connectGitLab('gl-token');
    await accounts.connectGitHub('gh-token');
    await accounts.connectAzure('contoso', 'az-token');
    expect(backend.connectJira).toHaveBeenCalledWith('http://127.0.0.1:8080', 'ada@example.org', 'secret');
    expect(backend.connectBitbucket).toHaveBeenCalledWith('ada@example.org', 'bb-token');
    expect(backend.connectGitLab).toHaveBeenCalledWith('gl-token');
    expect(backend.connectGitHub).toHaveBeenCalledWith('gh-token');
    expect(backend.connectAzure).toHaveBeenCalledWith('contoso', 'az-token');
    expect(accounts.connectedForges).toEqual(['bitbucket', 'gitlab', 'github', 'azure']);

    const before = accounts.settings;
    backend.disconnectGitLab.mockRejectedValueOnce(refusal('storage'));
    await expect(accounts.disconnectGitLab()).rejects.toEqual(refusal('storage'));
    backend.connectGitHub.mockRejectedValueOnce(refusal('unauthorized'));
    await expect(accounts.connectGitHub('wrong')).rejects.toEqual(refusal('unauthorized'));
    expect(accounts.settings).toBe(before);
  });

  it('disconnecting Jira empties its projects and issue cache', async () => {
    const backend = accountsGateway();
    const accounts = accountsStore(backend);
    await accounts.connectJira('https://team.atlassian.net', 'ada@example.org', 't');
    await accounts.issue('APP-1');
    await accounts.disconnectJira();
    expect(accounts.settings.jira).toBeNull();
    expect(accounts.projects.size).toBe(0);
    expect(accounts.linking).toBe(false);
    await accounts.issue('APP-1');
    expect(backend.issue).toHaveBeenCalledTimes(2);
  });

  it('turning linking off changes at once; a refusal puts the previous settings back and is passed on', async () => {
    const backend = accountsGateway();
    const answer = deferred<null>();
    backend.setLinkIssues.mockReturnValueOnce(answer.promise);
    const accounts = accountsStore(backend);
    const before = accounts.settings;
    const change = accounts.setLinkIssues(false);
    expect(accounts.settings.linkIssues).toBe(false);
    answer.reject(refusal('storage'));
    await expect(change).rejects.toEqual(refusal('storage'));
    expect(accounts.settings).toBe(before);
    await accounts.setLinkIssues(false);
    expect(backend.setLinkIssues).toHaveBeenLastCalledWith(false);
    expect(accounts.settings.linkIssues).toBe(false);
  });

  it.each([
    ['connecting GitHub by token', 'github', (a: AtlassianStore) => a.connectGitHub('t')],
    ['signing in to GitLab', 'gitlab', (a: AtlassianStore) => a.authorizeGitLab()],
    ['disconnecting Azure Repos', 'azure', (a: AtlassianStore) => a.disconnectAzure()],
    ['choosing an Azure organization', 'azure', (a: AtlassianStore) => a.chooseAzureOrganization('contoso')]
  ] as const)('%s forgets that forge: both caches of every forge, its own list and back-off only', async (_case, forge, change) => {
    const accounts = accountsStore(accountsGateway());
    await accounts.loadRepositories(forge);
    await accounts.loadRepositories('bitbucket');
    accounts.pipelineCache.set('team/bitbucket-app', []);
    accounts.pullRequestCache.set('github:team/app', []);
    accounts.backoffs[forge].refused();
    accounts.backoffs.bitbucket.refused();

    await change(accounts);
    expect(accounts.pipelineCache.get('team/bitbucket-app')).toBeUndefined();
    expect(accounts.pullRequestCache.get('github:team/app')).toBeUndefined();
    expect(accounts.hosted[forge]).toEqual({ repositories: null, loading: false, failure: null });
    expect(accounts.hosted.bitbucket.repositories).toHaveLength(1);
    expect(accounts.backoffs[forge].delay(30_000)).toBe(30_000);
    expect(accounts.backoffs.bitbucket.delay(30_000)).toBe(120_000);
  });
});

describe('AtlassianStore hosted repositories', () => {
  it('loads once, asks again after a failure with no list, keeps the list through a failed forced reload', async () => {
    const backend = accountsGateway();
    const accounts = accountsStore(backend);
    backend.hostedRepositories.mockRejectedValueOnce(refusal('unauthorized'));
    await accounts.loadRepositories('gitlab');
    expect(accounts.hosted.gitlab).toEqual({
      repositories: null,
      loading: false,
      failure: 'La connexion est refusée ou a expiré : reconnectez le compte dans les paramètres.'
    });

    await accounts.loadRepositories('gitlab');
    const list = accounts.hosted.gitlab.repositories;
    expect(list).toEqual([hostedRepository('gitlab-app')]);
    await accounts.loadRepositories('gitlab');
    expect(backend.hostedRepositories).toHaveBeenCalledTimes(2);

    backend.hostedRepositories.mockRejectedValueOnce(refusal('serviceUnreachable'));
    await accounts.loadRepositories('gitlab', true);
    expect(accounts.hosted.gitlab.repositories).toBe(list);
    expect(accounts.hosted.gitlab.failure).toBe('Service injoignable : ');
    expect(accounts.hosted.github.repositories).toBeNull();
  });

  it('drops a second request while one runs, shows the previous list meanwhile, and drops an answer for a forgotten account', async () => {
    const backend = accountsGateway();
    const accounts = accountsStore(backend);
    await accounts.loadRepositories('github');
    const answer = deferred<HostedRepository[]>();
    backend.hostedRepositories.mockReturnValueOnce(answer.promise);

    const reload = accounts.loadRepositories('github', true);
    expect(accounts.hosted.github).toEqual({ repositories: [hostedRepository('github-app')], loading: true, failure: null });
    await accounts.loadRepositories('github', true);
    expect(backend.hostedRepositories).toHaveBeenCalledTimes(2);

    await accounts.disconnectGitHub();
    answer.resolve([hostedRepository('previous-account')]);
    await reload;
    expect(accounts.hosted.github).toEqual({ repositories: null, loading: false, failure: null });
  });
});
