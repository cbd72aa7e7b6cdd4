import { describe, expect, it } from 'vitest';
import { defaultForgeSettings, forges } from '$lib/logic/forge';
import type { CredentialsDto, ForgeKind, HostedRepository, RepositorySummary } from '$lib/logic/types';
import { hostedRepository } from '$lib/logic/testFixtures';
import type { HostedListState } from './atlassian.svelte';
import { addressProblem, CloneDialogStore, nameProblem, type CloneGateway, type HostedSource } from './clone.svelte';

const refusal = (code: string, message = '') => ({ code, message });
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function summary(path: string): RepositorySummary {
  return { path, name: 'app', folderName: 'app', displayName: null, icon: null, state: { kind: 'missing' }, forge: null };
}


/** A gateway whose clone answers through `answer`, one call after another. */
function gateway(answer: (call: number, credentials: CredentialsDto | null) => unknown = () => summary('/src/app')) {
  const clones: { url: string; parent: string; name: string; credentials: CredentialsDto | null; id: string }[] = [];
  const cancels: string[] = [];
  const fake: CloneGateway = {
    cloneRepository: async (url, parent, name, credentials, id) => {
      clones.push({ url, parent, name, credentials, id });
      return (await answer(clones.length, credentials)) as RepositorySummary;
    },
    cancel: async (id) => {
      cancels.push(id);
      return null;
    }
  };
  return { fake, clones, cancels };
}

/** The forge accounts store as the dialog reads it: GitHub connected unless told otherwise. */
function forgeSource(connected: ForgeKind[] = ['github']) {
  const empty = (): HostedListState => ({ repositories: null, loading: false, failure: null });
  const state = $state({
    settings: { ...defaultForgeSettings(), github: connected.includes('github') ? { displayName: 'Ana', method: 'token' as const } : null },
    hosted: Object.fromEntries(forges.map((forge) => [forge, empty()])) as Record<ForgeKind, HostedListState>
  });
  const loads: [ForgeKind, boolean][] = [];
  const source: HostedSource = {
    get settings() {
      return state.settings;
    },
    get hosted() {
      return state.hosted;
    },
    connectedTo: (forge) => connected.includes(forge),
    loadRepositories: async (forge, force = false) => {
      loads.push([forge, force]);
    }
  };
  const give = (forge: ForgeKind, repositories: HostedRepository[] | null, failure: string | null = null) => {
    state.hosted = { ...state.hosted, [forge]: { repositories, loading: false, failure } };
  };
  return { source, loads, give };
}

function store(options: Partial<ConstructorParameters<typeof CloneDialogStore>[1]> = {}, fake = gateway().fake) {
  const cloned: RepositorySummary[] = [];
  const dialog = new CloneDialogStore(fake, {
    repositoryPaths: ['/home/ana/src/one', '/home/ana/work/two'],
    oncloned: (repository) => cloned.push(repository),
    ...options
  });
  return { dialog, cloned };
}

const form = (dialog: CloneDialogStore) => ({ name: dialog.name, ready: dialog.ready, message: dialog.message?.text ?? null });

describe('clone dialog, address tab', () => {
  it.each([
    ['https://example.org/team/app.git/', 'app', true, 'Le dépôt sera créé dans /home/ana/work/app.'],
    ['  git@example.org:team/app.git  ', 'app', true, 'Le dépôt sera créé dans /home/ana/work/app.'],
    ['/srv/git/outils', 'outils', true, 'Le dépôt sera créé dans /home/ana/work/outils.'],
    ['ftp://example.org/team/app.git', '', false, addressProblem],
    ['ext::sh -c touch% /tmp/x', '', false, addressProblem],
    ['-uhttps://example.org/x.git', '', false, addressProblem],
    // An address whose last segment makes no folder name proposes none.
    ['https://example.org/team/.git', '', false, null],
    ['', '', false, null]
  ])('%j proposes %j (ready %j, message %j)', (address, name, ready, message) => {
    const { dialog } = store();
    dialog.setAddress(address);
    expect(form(dialog)).toEqual({ name, ready, message });
  });

  it('keeps an edited name through later addresses; a refused name says so and blocks', () => {
    const { dialog } = store();
    dialog.setAddress('https://example.org/team/app.git');
    dialog.setName('mon-app');
    dialog.setAddress('https://example.org/team/other.git');
    expect(form(dialog)).toEqual({ name: 'mon-app', ready: true, message: 'Le dépôt sera créé dans /home/ana/work/mon-app.' });
    for (const refused of ['a/b', 'fin.', '..', '-x', '.git']) {
      dialog.setName(refused);
      expect(form(dialog)).toEqual({ name: refused, ready: false, message: nameProblem });
    }
    // An emptied name is not refused, only missing, and is no longer proposed from the address.
    dialog.setName('');
    expect(form(dialog)).toEqual({ name: '', ready: false, message: null });
  });

  it('the refused address comes before the refused name', () => {
    const { dialog } = store();
    dialog.setAddress('ftp://x/y');
    dialog.setName('a/b');
    expect(dialog.message?.text).toBe(addressProblem);
  });

  it('starts with a blank parent when the workspace is empty, and is ready once one is typed', () => {
    const { dialog } = store({ repositoryPaths: [] });
    dialog.setAddress('https://example.org/team/app.git');
    expect([dialog.parent, form(dialog)]).toEqual(['', { name: 'app', ready: false, message: null }]);
    dialog.setParent('   ');
    expect(dialog.ready).toBe(false);
    dialog.setParent(' /tmp/clones/ ');
    expect(form(dialog)).toEqual({ name: 'app', ready: true, message: 'Le dépôt sera créé dans /tmp/clones/app.' });
  });

  it('a tab switch forgets the address, the name and its edit', () => {
    const { source } = forgeSource();
    const { dialog } = store({ hosted: source });
    dialog.setAddress('https://example.org/team/app.git');
    dialog.setName('mien');
    dialog.chooseTab('github');
    dialog.chooseTab('address');
    expect([dialog.url, dialog.name]).toEqual(['', '']);
    dialog.setAddress('https://example.org/team/tool.git');
    expect(dialog.name).toBe('tool');
  });

  it('has only the address tab without the forge accounts store, whatever the source', () => {
    const { dialog } = store({ source: 'github' });
    expect([dialog.tabbed, dialog.tab]).toEqual([false, 'address']);
    dialog.chooseTab('gitlab');
    expect(dialog.tab).toBe('address');
  });
});

describe('clone dialog, cloning', () => {
  it('sends the trimmed fields with a fresh id, keeps only its own progress and hands the summary on', async () => {
    let finish!: (value: RepositorySummary) => void;
    const backend = gateway(() => new Promise((done) => (finish = done)));
    const { dialog, cloned } = store({}, backend.fake);
    dialog.setAddress(' https://example.org/team/app.git ');
    dialog.setParent(' /tmp/x ');
    const running = dialog.clone();
    await flush();
    expect(backend.clones).toEqual([{ url: 'https://example.org/team/app.git', parent: '/tmp/x', name: 'app', credentials: null, id: expect.stringMatching(/^echange-\d+$/) }]);
    const id = backend.clones[0].id;
    expect([dialog.cloning, dialog.ready]).toEqual([true, false]);
    // A second start while one runs sends nothing.
    await dialog.clone();
    dialog.noticeProgress({ operationId: 'echange-0', stage: 'receiving', percent: 90 });
    expect(dialog.progress).toBeNull();
    dialog.noticeProgress({ operationId: id, stage: 'receiving', percent: 40 });
    expect(dialog.progress?.percent).toBe(40);
    finish(summary('/tmp/x/app'));
    await running;
    expect(cloned.map((repository) => repository.path)).toEqual(['/tmp/x/app']);
    expect(backend.clones).toHaveLength(1);
    // It stays in its cloning state until the home screen closes it.
    expect(dialog.cloning).toBe(true);

    // The next clone takes the next identifier.
    const again = store({}, backend.fake).dialog;
    again.setAddress('https://example.org/team/app.git');
    void again.clone();
    await flush();
    expect(Number(backend.clones[1].id.slice(8))).toBeGreaterThan(Number(id.slice(8)));
  });

  it('asks for credentials with its purpose, retries with them under the same id, and a cancelled question is silent', async () => {
    const backend = gateway((call) => {
      if (call < 3) throw refusal('authRequired');
      return summary('/x/app');
    });
    const { dialog, cloned } = store({}, backend.fake);
    dialog.setAddress('https://example.org/team/app.git');
    const running = dialog.clone();
    await flush();
    expect(dialog.credentials?.request).toEqual({ purpose: 'cloner ce dépôt', rejected: false });
    dialog.answerCredentials({ username: 'ana', password: 'faux', save: false });
    await flush();
    expect(dialog.credentials?.request).toEqual({ purpose: 'cloner ce dépôt', rejected: true });
    dialog.answerCredentials({ username: 'ana', password: 'vrai', save: true });
    await running;
    expect(backend.clones.map((call) => call.credentials?.password ?? null)).toEqual([null, 'faux', 'vrai']);
    expect(new Set(backend.clones.map((call) => call.id)).size).toBe(1);
    expect(cloned).toHaveLength(1);

    const refusing = gateway(() => {
      throw refusal('authRequired');
    });
    const second = store({}, refusing.fake).dialog;
    second.setAddress('https://example.org/team/app.git');
    const abandoned = second.clone();
    await flush();
    second.answerCredentials(null);
    await abandoned;
    expect([second.cloning, second.message?.text]).toEqual([false, 'Le dépôt sera créé dans /home/ana/work/app.']);
  });

  it.each([
    ['a failure shows its text', refusal('remoteUnreachable', 'délai dépassé'), 'Impossible de joindre le dépôt distant : délai dépassé'],
    ['a stopped clone shows nothing', refusal('cancelled'), 'Le dépôt sera créé dans /home/ana/work/app.']
  ])('back to the form: %s, cleared by the next input', async (_case, failure, message) => {
    const backend = gateway(() => {
      throw failure;
    });
    const { dialog } = store({}, backend.fake);
    dialog.setAddress('https://example.org/team/app.git');
    await dialog.clone();
    expect([dialog.cloning, dialog.message?.text]).toEqual([false, message]);
    dialog.setParent('/tmp');
    expect(dialog.failure).toBeNull();
  });

  it('"Arrêter" asks the back end once, with the clone\'s id', async () => {
    let fail!: (failure: unknown) => void;
    const backend = gateway(() => new Promise((_, no) => (fail = no)));
    const { dialog } = store({}, backend.fake);
    dialog.stop();
    expect(backend.cancels).toEqual([]);
    dialog.setAddress('https://example.org/team/app.git');
    const running = dialog.clone();
    await flush();
    dialog.stop();
    dialog.stop();
    expect([dialog.stopping, backend.cancels]).toEqual([true, [backend.clones[0].id]]);
    fail(refusal('cancelled'));
    await running;
    expect([dialog.cloning, dialog.failure]).toEqual([false, null]);
  });

  it('going away answers a pending question with null and applies nothing afterwards', async () => {
    const backend = gateway((call) => {
      if (call === 1) throw refusal('authRequired');
      return summary('/x');
    });
    const { dialog, cloned } = store({}, backend.fake);
    dialog.setAddress('https://example.org/team/app.git');
    const running = dialog.clone();
    await flush();
    dialog.dispose();
    await running;
    expect([dialog.credentials, backend.clones.length, cloned.length]).toEqual([null, 1, 0]);
  });
});

describe('clone dialog, forge tab', () => {
  const many = (count: number) => Array.from({ length: count }, (_, i) => hostedRepository(`depot-${String(i).padStart(3, '0')}`));

  it('reads a connected forge once on entering, forced on "Réessayer"; an unconnected one never', () => {
    const { source, loads } = forgeSource(['github']);
    const { dialog } = store({ hosted: source, source: 'github' });
    dialog.chooseTab('gitlab');
    expect([dialog.connected, dialog.list]).toEqual([false, null]);
    dialog.reload();
    dialog.chooseTab('github');
    dialog.reload();
    expect(loads).toEqual([
      ['github', false],
      ['github', false],
      ['github', true]
    ]);
  });

  it('the highlighted item fills address and name; the protocol switches with fallback; no match clears both', () => {
    const { source, give } = forgeSource();
    const { dialog } = store({ hosted: source, source: 'github' });
    expect([dialog.selection, dialog.url, dialog.ready]).toEqual([null, '', false]);
    give('github', [hostedRepository('web'), hostedRepository('api', { sshUrl: null }), hostedRepository('api-docs')]);
    expect([dialog.url, dialog.name]).toEqual(['git@example.org:team/web.git', 'web']);
    dialog.setSearch('api');
    expect([dialog.index, dialog.url, dialog.name]).toEqual([0, 'https://example.org/team/api.git', 'api']);
    dialog.setProtocol('https');
    dialog.move(1);
    expect(dialog.url).toBe('https://example.org/team/api-docs.git');
    expect(dialog.ready).toBe(true);
    dialog.setSearch('zzz');
    expect([dialog.selection, dialog.url, dialog.name, dialog.ready]).toEqual([null, '', '', false]);
  });

  it('moves within the list without wrapping, resets on typing, and follows a shrinking list to its last item', () => {
    const { source, give } = forgeSource();
    const { dialog } = store({ hosted: source, source: 'github' });
    give('github', many(5));
    dialog.move(-1);
    expect(dialog.index).toBe(0);
    for (let i = 0; i < 9; i++) dialog.move(1);
    expect(dialog.index).toBe(4);
    dialog.setSearch('depot');
    expect(dialog.index).toBe(0);
    dialog.move(3);
    give('github', many(2));
    expect([dialog.index, dialog.name]).toEqual([1, 'depot-001']);
    dialog.highlight(7);
    dialog.highlight(0);
    expect(dialog.name).toBe('depot-000');
  });

  it('lists at most 100 items and finds the rest by search', () => {
    const { source, give } = forgeSource();
    const { dialog } = store({ hosted: source, source: 'github' });
    give('github', many(3000));
    expect([dialog.filtered.length, dialog.listed.length]).toEqual([3000, 100]);
    for (let i = 0; i < 200; i++) dialog.move(1);
    expect(dialog.index).toBe(99);
    dialog.setSearch('depot-2999');
    expect(dialog.listed.map((repository) => repository.slug)).toEqual(['depot-2999']);
  });

  it('an edited name survives a new selection; a failure goes with its selection', async () => {
    const { source, give } = forgeSource();
    const backend = gateway(() => {
      throw refusal('alreadyExists');
    });
    const { dialog } = store({ hosted: source, source: 'github' }, backend.fake);
    give('github', many(3));
    await dialog.clone();
    expect(dialog.failure).toBe('Ce nom est déjà utilisé.');
    dialog.move(1);
    expect(dialog.failure).toBeNull();
    dialog.setName('copie');
    dialog.move(1);
    expect([dialog.url, dialog.name]).toEqual(['git@example.org:team/depot-002.git', 'copie']);
  });

  it('marks repositories already here by the key built with the tab\'s forge', () => {
    const { source, give } = forgeSource(['github', 'bitbucket']);
    const { dialog } = store({ hosted: source, source: 'github', linkedRepositories: new Set(['github:team/web', 'team/api']) });
    give('github', [hostedRepository('web'), hostedRepository('api')]);
    expect(dialog.listed.map((repository) => dialog.isLinked(repository))).toEqual([true, false]);
  });

  it('names the account and its count once both are known', () => {
    const { source, give } = forgeSource();
    const { dialog } = store({ hosted: source, source: 'github' });
    expect(dialog.forgeSubtitle).toBe('Les dépôts de votre compte GitHub.');
    give('github', many(1));
    expect(dialog.forgeSubtitle).toBe('Ana · 1 dépôt auquel vous avez accès');
    give('github', many(1234));
    expect(dialog.forgeSubtitle).toBe('Ana · 1\u202f234 dépôts auxquels vous avez accès');
  });
});
