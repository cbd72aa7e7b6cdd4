import { describe, expect, it, vi } from 'vitest';
import { pullRequest } from '$lib/logic/testFixtures';
import type { BranchComparison, ForgeKind, ForgeMember, JiraIssue, LocalBranch } from '$lib/logic/types';
import { PullRequestDraft, pullRequestFailureText, type PullRequestDraftOptions } from './pullRequestDraft.svelte';

const refusal = (code: string, message = '') => ({ code, message });

function branch(name: string, fields: Partial<LocalBranch> = {}): LocalBranch {
  return { name, target: '0'.repeat(40), shortTarget: '0000000', upstream: `origin/${name}`, ahead: 0, behind: 0, isCurrent: false, ...fields };
}

const comparison = (summaries: string[], totalCommits = summaries.length): BranchComparison => ({
  commits: summaries.map((summary) => ({ summary, body: '' })),
  totalCommits,
  changedFiles: 2
});

const member = (id: string, name = id): ForgeMember => ({ id, name });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, ko) => {
    resolve = ok;
    reject = ko;
  });
  return { promise, resolve, reject };
}

interface Setup {
  forge?: ForgeKind;
  branches?: LocalBranch[];
  destinations?: string[];
  projects?: string[];
  compare?: (source: string, target: string) => Promise<BranchComparison>;
  issue?: (key: string) => Promise<JiraIssue>;
  defaults?: () => Promise<ForgeMember[]>;
  members?: () => Promise<ForgeMember[]>;
  create?: () => Promise<ReturnType<typeof pullRequest>>;
  send?: () => Promise<boolean>;
  busy?: () => boolean;
}

function setup(given: Setup = {}) {
  const projects = new Set(given.projects ?? []);
  const gateways = {
    compareBranches: vi.fn(async (_path: string, source: string, target: string) =>
      given.compare ? given.compare(source, target) : comparison(['Un', 'Deux'])
    ),
    defaultReviewers: vi.fn(given.defaults ?? (async () => [])),
    workspaceMembers: vi.fn(given.members ?? (async () => [member('ana'), member('bob')])),
    createPullRequest: vi.fn(given.create ?? (async () => pullRequest(7))),
    issue: vi.fn(given.issue ?? (async (key: string) => Promise.reject(refusal('notFound', key)))),
    send: vi.fn(given.send ?? (async () => true))
  };
  const options: PullRequestDraftOptions = {
    atlassian: gateways,
    history: gateways,
    path: '/depot',
    link: { forge: given.forge ?? 'github', remote: 'origin', workspace: 'octo', slug: 'app' },
    issues: { linking: projects.size > 0, projects, issue: gateways.issue },
    branches: () => given.branches ?? [branch('main'), branch('feature/x', { isCurrent: true })],
    destinations: () => given.destinations ?? ['develop', 'main', 'master', 'feature/x'],
    send: gateways.send,
    transferBusy: given.busy
  };
  return { draft: new PullRequestDraft(options), gateways };
}

describe('PullRequestDraft: branches and proposals', () => {
  it('starts on the current branch, compares it against the remote destination and proposes from the commits', async () => {
    const { draft, gateways } = setup();
    await draft.start();
    expect([draft.source, draft.destination]).toEqual(['feature/x', 'develop']);
    expect(gateways.compareBranches).toHaveBeenCalledWith('/depot', 'feature/x', 'origin/develop');
    expect(draft.title).toBe('X');
    expect(draft.description).toBe('- Un\n- Deux');
    expect(draft.branchProblem).toBeNull();
    expect(draft.canSubmit).toBe(true);
    expect(draft.repositoryName).toBe('octo/app');
  });

  it.each([
    ['a preferred branch', 'hotfix/urgent', [branch('hotfix/urgent'), branch('feature/x', { isCurrent: true })], 'main'],
    ['the current one', null, [branch('release/2'), branch('feature/x', { isCurrent: true })], 'develop'],
    ['the first without a current one', null, [branch('release/2'), branch('feature/y')], 'main']
  ])('start takes %s with its default destination', async (_case, preferred, branches, destination) => {
    const { draft } = setup({ branches });
    await draft.start(preferred);
    expect(draft.source).toBe(preferred ?? branches.find((b) => b.isCurrent)?.name ?? branches[0].name);
    expect(draft.destination).toBe(destination);
  });

  it('with no local branch chooses nothing and asks the user for both branches', async () => {
    const { draft, gateways } = setup({ branches: [] });
    await draft.start();
    expect(draft.source).toBe('');
    expect(draft.branchProblem).toBe('Choisissez les deux branches.');
    expect(gateways.compareBranches).not.toHaveBeenCalled();
    expect(draft.canSubmit).toBe(false);
  });

  it('a new source keeps the chosen destination unless it is that source', async () => {
    const { draft } = setup();
    await draft.start();
    await draft.chooseDestination('master');
    await draft.chooseSource('main');
    expect(draft.destination).toBe('master');
    await draft.chooseSource('master');
    expect(draft.destination).toBe('develop');
  });

  it.each([
    ['the same branch on both sides', 'feature/x', comparison(['a']), 'Les deux branches doivent être différentes.'],
    ['a source bringing nothing', 'main', comparison([], 0), '« feature/x » n’apporte aucun commit à « main ».']
  ])('%s is a branch problem that blocks submitting', async (_case, destination, compared, problem) => {
    const { draft, gateways } = setup({ compare: async () => compared });
    await draft.start();
    gateways.compareBranches.mockClear();
    await draft.chooseDestination(destination);
    expect(draft.branchProblem).toBe(problem);
    expect(draft.canSubmit).toBe(false);
    if (destination === 'feature/x') expect(gateways.compareBranches).not.toHaveBeenCalled();
  });

  it('drops an older comparison that answers last; a failure of the newest blocks submitting', async () => {
    const first = deferred<BranchComparison>();
    const second = deferred<BranchComparison>();
    const answers = [first.promise, second.promise];
    const { draft } = setup({ compare: () => answers.shift()! });
    const started = draft.start();
    const changed = draft.chooseDestination('main');
    second.reject(refusal('notFound'));
    await changed;
    first.resolve(comparison(['Ancienne']));
    await started;
    expect(draft.comparison).toBeNull();
    expect(draft.compareFailure).not.toBeNull();
    expect(draft.title).not.toBe('Ancienne');
    expect(draft.canSubmit).toBe(false);
  });

  it('with Jira linking, the branch key titles the proposal, and the issue replaces it once read', async () => {
    const issue = deferred<JiraIssue>();
    const { draft, gateways } = setup({
      projects: ['ABC'],
      branches: [branch('feature/abc-123-fix-login', { isCurrent: true })],
      issue: () => issue.promise
    });
    const started = draft.start();
    await vi.waitFor(() => expect(draft.comparison).not.toBeNull());
    expect(draft.keys).toEqual(['ABC-123']);
    expect(draft.title).toBe('ABC-123 Fix login');
    expect(draft.description).toBe('- Un\n- Deux\n\nTicket : ABC-123');
    expect(draft.titleFromIssue).toBe(false);
    issue.resolve({ key: 'ABC-123', summary: 'Connexion impossible' } as JiraIssue);
    await started;
    expect(gateways.issue).toHaveBeenCalledWith('ABC-123');
    expect(draft.title).toBe('ABC-123 Connexion impossible');
    expect(draft.titleFromIssue).toBe(true);
  });

  it('a failed issue lookup leaves the branch proposal; a single commit gives its summary', async () => {
    const { draft } = setup({
      projects: ['ABC'],
      branches: [branch('feature/ABC-123-fix-login', { isCurrent: true })],
      compare: async () => comparison(['ABC-123: Répare la connexion'])
    });
    await draft.start();
    expect(draft.issue).toBeNull();
    expect(draft.title).toBe('ABC-123: Répare la connexion');
    expect(draft.description).toBe('- Répare la connexion\n\nTicket : ABC-123');
  });

  it('edited fields are never replaced by later proposals', async () => {
    const { draft } = setup();
    await draft.start();
    draft.editTitle('Mon titre');
    draft.editDescription('Ma description');
    await draft.chooseSource('main');
    expect(draft.title).toBe('Mon titre');
    expect(draft.description).toBe('Ma description');
    expect(draft.titleFromIssue).toBe(false);
  });

  it.each([
    [255, true],
    [256, false]
  ])('a title of %i characters (trimmed) can be submitted: %s', async (length, accepted) => {
    const { draft } = setup();
    await draft.start();
    draft.editTitle(`  ${'é'.repeat(length)}  `);
    expect(draft.titleTooLong).toBe(!accepted);
    expect(draft.canSubmit).toBe(accepted);
  });

  it('a blank title cannot be submitted', async () => {
    const { draft } = setup();
    await draft.start();
    draft.editTitle('   ');
    expect(draft.canSubmit).toBe(false);
  });
});

describe('PullRequestDraft: reviewers and members', () => {
  it('puts the default reviewers before those already chosen, each once', async () => {
    const defaults = deferred<ForgeMember[]>();
    const { draft } = setup({ defaults: () => defaults.promise });
    const started = draft.start();
    draft.addReviewer(member('bob'));
    draft.addReviewer(member('bob'));
    expect(draft.reviewersLoaded).toBe(false);
    defaults.resolve([member('cto', 'CTO'), member('bob')]);
    await started;
    expect(draft.reviewers.map((reviewer) => reviewer.id)).toEqual(['cto', 'bob']);
    expect(draft.reviewersLoaded).toBe(true);
    draft.removeReviewer('cto');
    expect(draft.reviewers.map((reviewer) => reviewer.id)).toEqual(['bob']);
  });

  it('a failed default-reviewer read shows its text, counts as loaded and blocks nothing', async () => {
    const { draft } = setup({ defaults: async () => Promise.reject(refusal('unauthorized')) });
    await draft.start();
    expect(draft.reviewersLoaded).toBe(true);
    expect(draft.reviewersFailure).not.toBeNull();
    expect(draft.canSubmit).toBe(true);
  });

  it('asks the members once while pending, offers those not chosen, and retries after a failure', async () => {
    let calls = 0;
    const { draft, gateways } = setup({
      members: async () => (++calls === 1 ? Promise.reject(refusal('serviceUnreachable', 'hors ligne')) : [member('ana'), member('bob')])
    });
    await Promise.all([draft.loadMembers(), draft.loadMembers()]);
    expect(gateways.workspaceMembers).toHaveBeenCalledTimes(1);
    expect(draft.members).toBeNull();
    expect(draft.membersFailure).not.toBeNull();
    await draft.loadMembers();
    expect(draft.membersFailure).toBeNull();
    draft.addReviewer(member('ana'));
    expect(draft.addableMembers.map((candidate) => candidate.id)).toEqual(['bob']);
    await draft.loadMembers();
    expect(gateways.workspaceMembers).toHaveBeenCalledTimes(2);
  });
});

describe('PullRequestDraft: submit', () => {
  it('publishes a branch missing on the remote first, then creates with the trimmed title and the ids', async () => {
    const order: string[] = [];
    const { draft, gateways } = setup({
      branches: [branch('feature/x', { isCurrent: true, upstream: null })],
      send: async () => (order.push('send'), true),
      create: async () => (order.push('create'), pullRequest(7))
    });
    await draft.start();
    expect(draft.push).toEqual({ kind: 'publish', count: 0 });
    draft.editTitle('  Titre  ');
    draft.addReviewer(member('ana'));
    draft.draft = true;
    const created = draft.submit();
    expect(draft.submitting).toBe(true);
    expect(draft.canSubmit).toBe(false);
    expect((await created)?.id).toBe(7);
    expect(order).toEqual(['send', 'create']);
    expect(gateways.send).toHaveBeenCalledWith('feature/x', 'origin');
    expect(gateways.createPullRequest).toHaveBeenCalledWith(expect.objectContaining({ forge: 'github', workspace: 'octo', slug: 'app' }), {
      title: 'Titre',
      description: '- Un\n- Deux',
      sourceBranch: 'feature/x',
      destinationBranch: 'develop',
      reviewers: ['ana'],
      closeSourceBranch: true,
      draft: true
    });
    expect(draft.submitting).toBe(false);
  });

  it.each([
    ['bitbucket', false],
    ['gitlab', false],
    ['azure', true]
  ] as const)('on %s the draft option is sent as %s', async (forge, sent) => {
    const { draft, gateways } = setup({ forge });
    await draft.start();
    draft.draft = true;
    await draft.submit();
    expect(gateways.send).not.toHaveBeenCalled();
    expect(gateways.createPullRequest).toHaveBeenCalledWith(expect.anything(), expect.objectContaining({ draft: sent }));
  });

  it.each([
    ['github', 'pull request'],
    ['gitlab', 'merge request']
  ] as const)('a failed push on %s creates nothing and names the %s', async (forge, word) => {
    const { draft, gateways } = setup({ forge, branches: [branch('feature/x', { isCurrent: true, ahead: 2 })], send: async () => false });
    await draft.start();
    draft.editTitle('Gardé');
    expect(await draft.submit()).toBeNull();
    expect(draft.failure).toBe(`La branche n’a pas pu être envoyée : la ${word} n’a pas été créée.`);
    expect(gateways.createPullRequest).not.toHaveBeenCalled();
    expect(draft.title).toBe('Gardé');
    expect(draft.submitting).toBe(false);
  });

  it('a refusal keeps what was typed and shows the forge text; editing the title clears it', async () => {
    const { draft } = setup({ create: async () => Promise.reject(refusal('forbidden')) });
    await draft.start();
    draft.editDescription('Détails');
    expect(await draft.submit()).toBeNull();
    expect(draft.failure).toBe(pullRequestFailureText(refusal('forbidden'), 'github'));
    expect(draft.description).toBe('Détails');
    draft.editTitle('Autre');
    expect(draft.failure).toBeNull();
  });

  it('nothing is submitted while the transfers are taken', async () => {
    let busy = true;
    const { draft, gateways } = setup({ busy: () => busy });
    await draft.start();
    expect(draft.canSubmit).toBe(false);
    expect(await draft.submit()).toBeNull();
    expect(gateways.createPullRequest).not.toHaveBeenCalled();
    busy = false;
    expect(draft.canSubmit).toBe(true);
  });

  it('answers arriving after dispose change nothing', async () => {
    const compared = deferred<BranchComparison>();
    const { draft } = setup({ compare: () => compared.promise });
    const started = draft.start();
    draft.dispose();
    compared.resolve(comparison(['Tard']));
    await started;
    expect(draft.comparison).toBeNull();
  });
});

describe('pullRequestFailureText', () => {
  it.each([
    ['gitlab', 'Votre compte GitLab ne peut pas créer de merge request dans ce projet : il faut au moins le rôle Developer, et l’accès « api ».'],
    [
      'github',
      'Votre compte GitHub ne peut pas créer de pull request dans ce dépôt : il faut pouvoir y écrire, l’accès « repo », et l’accord de l’organisation pour Wrenlock.'
    ],
    [
      'azure',
      'Votre compte Azure DevOps ne peut pas créer de pull request dans ce dépôt : il faut le droit « Contribuer aux pull requests », et un jeton avec l’accès « Code (lecture et écriture) ».'
    ],
    [
      'bitbucket',
      'Ce jeton ne permet pas de créer de pull request : créez-en un avec la permission d’écrire les pull requests, puis reconnectez Bitbucket dans les paramètres.'
    ]
  ] as const)('forbidden on %s', (forge, text) => {
    expect(pullRequestFailureText(refusal('forbidden'), forge)).toBe(text);
  });

  it('any other failure reads as usual', () => {
    expect(pullRequestFailureText(refusal('service', 'le service a répondu 500'), 'github')).toBe(
      'Le service a signalé une erreur : le service a répondu 500'
    );
  });
});
