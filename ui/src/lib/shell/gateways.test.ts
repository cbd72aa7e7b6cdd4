import { describe, expect, it, vi } from 'vitest';
import type { FileChange, ForgeLink } from '$lib/logic/types';
import { defaultNotificationSettings } from '$lib/logic/views';
import { createGateways, type Gateways } from './gateways';
import { holdSubscription, listenThrough, shellIpc, type Ipc, type ShellBridge, type Unsubscribe } from './ipc';

interface Call {
  cmd: string;
  args: unknown;
}

/** Records every call; answers with `answer(cmd)` and keeps event listeners for `emit`. */
class RecordingIpc implements Ipc {
  calls: Call[] = [];
  listeners = new Map<string, Set<(payload: unknown) => void>>();
  answer: (cmd: string, args: unknown) => Promise<unknown> = () => Promise.resolve(null);

  invoke<T>(cmd: string, args: object): Promise<T> {
    this.calls.push({ cmd, args });
    return this.answer(cmd, args) as Promise<T>;
  }
  invokeBytes<T>(cmd: string, bytes: Uint8Array): Promise<T> {
    this.calls.push({ cmd, args: bytes });
    return this.answer(cmd, bytes) as Promise<T>;
  }
  async listen<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    const listener = callback as (payload: unknown) => void;
    set.add(listener);
    return () => set.delete(listener);
  }
  emit(event: string, payload: unknown) {
    for (const listener of this.listeners.get(event) ?? []) listener(payload);
  }
  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }
}

const link: ForgeLink = {
  forge: 'bitbucket',
  remote: 'origin',
  workspace: 'equipe',
  slug: 'depot',
  webUrl: 'https://bitbucket.org/equipe/depot'
};
const target = { forge: 'bitbucket', workspace: 'equipe', slug: 'depot' };
const renamed: FileChange = {
  path: 'src/neuf.ts',
  oldPath: 'src/ancien.ts',
  status: 'renamed',
  untracked: false,
  conflicted: false,
  additions: 1,
  deletions: 2
};
const untracked: FileChange = { ...renamed, path: 'notes.txt', oldPath: null, status: 'added', untracked: true };
const mode = { kind: 'branch', branch: 'main' } as const;
const credentials = { username: 'ana', password: 'secret', save: false };
const question = { title: 'Supprimer ?', message: 'Vraiment ?', action: 'Supprimer', extra: 'ignored' };
const confirmArgs = { title: 'Supprimer ?', message: 'Vraiment ?', action: 'Supprimer' };
const panels = { right: true, bottom: false, rightWidth: 360, bottomHeight: 240, leftWidth: 232 };
const settings = defaultNotificationSettings();
const pullRequest = {
  title: 'Titre',
  description: '',
  sourceBranch: 'fonction',
  destinationBranch: 'main',
  reviewers: [],
  closeSourceBranch: true,
  draft: false
};

// [gateway, method, parameters, command, argument object exactly as sent]
type Row = [keyof Gateways, string, unknown[], string, unknown];

const rows: Row[] = [
  ['gateway', 'gitStatus', [], 'git_status', {}],
  ['gateway', 'loadWorkspace', [], 'get_workspace', {}],
  ['gateway', 'pickDirectory', ['Choisir'], 'pick_directory', { title: 'Choisir' }],
  ['gateway', 'addExistingRepository', ['/r'], 'add_existing_repository', { path: '/r' }],
  ['gateway', 'trustRepository', ['/r'], 'trust_repository', { path: '/r' }],
  ['gateway', 'createRepository', ['/r', true], 'create_repository', { path: '/r', allowNonEmpty: true }],
  ['gateway', 'confirmNonEmptyFolder', ['/r'], 'confirm_non_empty_folder', { path: '/r' }],
  ['gateway', 'removeRepository', ['/r'], 'remove_repository', { path: '/r' }],
  ['gateway', 'pickImage', ['Icône'], 'pick_icon_image', { title: 'Icône' }],
  ['gateway', 'importRepositoryIcon', ['/i.png'], 'import_repository_icon', { source: '/i.png' }],
  [
    'gateway',
    'customizeRepository',
    ['/r', ' Nom ', { kind: 'builtin', name: 'leaf' }],
    'customize_repository',
    { path: '/r', displayName: ' Nom ', icon: { kind: 'builtin', name: 'leaf' } }
  ],
  ['gateway', 'setOpenTabs', [['/a', '/b']], 'set_open_tabs', { tabs: ['/a', '/b'] }],
  ['gateway', 'setTheme', ['dark'], 'set_theme', { theme: 'dark' }],
  ['gateway', 'setAutomaticUpdates', [false], 'set_automatic_updates', { enabled: false }],
  ['gateway', 'setChangesGrouping', ['folder'], 'set_changes_grouping', { grouping: 'folder' }],
  ['gateway', 'setNotifications', [settings], 'set_notifications', { settings }],
  ['gateway', 'setPanels', [panels], 'set_panels', { panels }],

  ['graphGateway', 'openGraph', ['/r', mode], 'open_graph', { path: '/r', mode }],
  ['graphGateway', 'graphRows', ['/r', mode, 128, 64], 'graph_rows', { path: '/r', mode, offset: 128, limit: 64 }],
  ['graphGateway', 'searchCommits', ['/r', mode, 'fix'], 'search_commits', { path: '/r', mode, query: 'fix' }],
  ['graphGateway', 'locateCommit', ['/r', mode, 'abc'], 'locate_commit', { path: '/r', mode, commit: 'abc' }],

  ['commitGateway', 'commitDetails', ['/r', 'abc'], 'commit_details', { path: '/r', commit: 'abc' }],
  ['commitGateway', 'fileBlame', ['/r', null, 'a.txt'], 'file_blame', { path: '/r', commit: null, file: 'a.txt' }],
  [
    'commitGateway',
    'fileDiff',
    ['/r', 'abc', renamed, false],
    'file_diff',
    { path: '/r', commit: 'abc', file: 'src/neuf.ts', oldFile: 'src/ancien.ts', full: false }
  ],

  ['workingTreeGateway', 'workingChanges', ['/r'], 'working_changes', { path: '/r' }],
  [
    'workingTreeGateway',
    'workingDiff',
    ['/r', { file: untracked, side: 'unstaged' }, true],
    'working_diff',
    { path: '/r', file: 'notes.txt', oldFile: null, side: 'unstaged', untracked: true, full: true }
  ],
  [
    'workingTreeGateway',
    'workingDiff',
    ['/r', { file: renamed, side: 'staged' }, false],
    'working_diff',
    { path: '/r', file: 'src/neuf.ts', oldFile: 'src/ancien.ts', side: 'staged', untracked: false, full: false }
  ],
  ['workingTreeGateway', 'stage', ['/r', { kind: 'all' }], 'stage_files', { path: '/r', files: { kind: 'all' } }],
  [
    'workingTreeGateway',
    'unstage',
    ['/r', { kind: 'paths', paths: ['a'] }],
    'unstage_files',
    { path: '/r', files: { kind: 'paths', paths: ['a'] } }
  ],
  ['workingTreeGateway', 'discard', ['/r', ['a'], ['b']], 'discard_files', { path: '/r', tracked: ['a'], untracked: ['b'] }],
  [
    'workingTreeGateway',
    'applyLines',
    ['/r', 'a', 'stage', [{ hunk: 0, line: 2 }], 'f00d'],
    'apply_lines',
    { path: '/r', file: 'a', action: 'stage', lines: [{ hunk: 0, line: 2 }], fingerprint: 'f00d' }
  ],
  ['workingTreeGateway', 'confirmDiscard', [question], 'confirm_action', confirmArgs],
  [
    'workingTreeGateway',
    'createCommit',
    ['/r', 'Sujet', 'Corps', true],
    'create_commit',
    { path: '/r', subject: 'Sujet', body: 'Corps', amend: true }
  ],
  ['workingTreeGateway', 'lastCommitMessage', ['/r'], 'last_commit_message', { path: '/r' }],

  ['referenceGateway', 'repositoryRefs', ['/r'], 'repository_refs', { path: '/r' }],
  [
    'referenceGateway',
    'createBranch',
    ['/r', 'b', 'main', true],
    'create_branch',
    { path: '/r', name: 'b', start: 'main', switch: true }
  ],
  ['referenceGateway', 'switchBranch', ['/r', 'b'], 'switch_branch', { path: '/r', name: 'b' }],
  ['referenceGateway', 'trackRemoteBranch', ['/r', 'origin/b'], 'track_remote_branch', { path: '/r', name: 'origin/b' }],
  ['referenceGateway', 'renameBranch', ['/r', 'a', 'b'], 'rename_branch', { path: '/r', name: 'a', newName: 'b' }],
  ['referenceGateway', 'deleteBranch', ['/r', 'b', false], 'delete_branch', { path: '/r', name: 'b', force: false }],
  [
    'referenceGateway',
    'createTag',
    ['/r', 'v1', 'abc', null],
    'create_tag',
    { path: '/r', name: 'v1', target: 'abc', message: null }
  ],
  ['referenceGateway', 'deleteTag', ['/r', 'v1'], 'delete_tag', { path: '/r', name: 'v1' }],
  [
    'referenceGateway',
    'stashSave',
    ['/r', 'm', true],
    'stash_save',
    { path: '/r', message: 'm', includeUntracked: true }
  ],
  [
    'referenceGateway',
    'stashApply',
    ['/r', 1, 'abc', 'pop'],
    'stash_apply',
    { path: '/r', index: 1, id: 'abc', action: 'pop' }
  ],
  ['referenceGateway', 'confirmAction', [question], 'confirm_action', confirmArgs],

  [
    'remoteGateway',
    'cloneRepository',
    ['https://h/r.git', '/p', 'r', null, 'echange-1'],
    'clone_repository',
    { request: { url: 'https://h/r.git', parent: '/p', name: 'r' }, credentials: null, operationId: 'echange-1' }
  ],
  ['remoteGateway', 'fetch', ['/r', credentials, 'e'], 'fetch_remotes', { path: '/r', credentials, operationId: 'e' }],
  [
    'remoteGateway',
    'pull',
    ['/r', 'merge', null, 'e'],
    'pull_branch',
    { path: '/r', mode: 'merge', credentials: null, operationId: 'e' }
  ],
  [
    'remoteGateway',
    'push',
    ['/r', { kind: 'forceWithLease' }, null, 'e'],
    'push_branch',
    { path: '/r', request: { kind: 'forceWithLease' }, credentials: null, operationId: 'e' }
  ],
  ['remoteGateway', 'cancel', ['e'], 'cancel_remote', { operationId: 'e' }],
  ['remoteGateway', 'addRemote', ['/r', 'up', 'u'], 'add_remote', { path: '/r', name: 'up', url: 'u' }],
  ['remoteGateway', 'removeRemote', ['/r', 'up'], 'remove_remote', { path: '/r', name: 'up' }],
  ['remoteGateway', 'remoteUrl', ['/r', 'up'], 'remote_url', { path: '/r', name: 'up' }],
  ['remoteGateway', 'setRemoteUrl', ['/r', 'up', 'u'], 'set_remote_url', { path: '/r', name: 'up', url: 'u' }],
  ['remoteGateway', 'operation', ['/r'], 'repository_operation', { path: '/r' }],
  ['remoteGateway', 'abortOperation', ['/r', 'merge'], 'abort_operation', { path: '/r', operation: 'merge' }],
  ['remoteGateway', 'continueOperation', ['/r', 'rebase'], 'continue_operation', { path: '/r', operation: 'rebase' }],
  ['remoteGateway', 'skipOperation', ['/r', 'cherryPick'], 'skip_operation', { path: '/r', operation: 'cherryPick' }],
  [
    'remoteGateway',
    'updateSubmodule',
    ['/r', 'lib', null, 'e'],
    'update_submodule',
    { path: '/r', submodule: 'lib', credentials: null, operationId: 'e' }
  ],
  ['remoteGateway', 'lfsPull', ['/r', null, 'e'], 'lfs_pull', { path: '/r', credentials: null, operationId: 'e' }],
  ['remoteGateway', 'confirmAction', [question], 'confirm_action', confirmArgs],

  ['historyGateway', 'merge', ['/r', 'b'], 'merge_reference', { path: '/r', reference: 'b' }],
  ['historyGateway', 'rebaseOnto', ['/r', 'b'], 'rebase_onto', { path: '/r', reference: 'b' }],
  ['historyGateway', 'cherryPick', ['/r', 'abc'], 'cherry_pick_commit', { path: '/r', commit: 'abc' }],
  ['historyGateway', 'revert', ['/r', 'abc'], 'revert_commit', { path: '/r', commit: 'abc' }],
  ['historyGateway', 'rebaseCandidates', ['/r', 'abc'], 'rebase_candidates', { path: '/r', from: 'abc' }],
  ['historyGateway', 'compareBranches', ['/r', 'a', 'b'], 'compare_branches', { path: '/r', source: 'a', target: 'b' }],
  [
    'historyGateway',
    'runInteractiveRebase',
    ['/r', 'abc', 'def', [{ commit: 'abc', action: 'drop', message: null }]],
    'run_interactive_rebase',
    { path: '/r', from: 'abc', head: 'def', steps: [{ commit: 'abc', action: 'drop', message: null }] }
  ],
  [
    'historyGateway',
    'rewordCommit',
    ['/r', 'abc', 'def', 'S', 'B'],
    'reword_commit',
    { path: '/r', commit: 'abc', head: 'def', subject: 'S', body: 'B' }
  ],
  ['historyGateway', 'readConflict', ['/r', 'a'], 'read_conflict', { path: '/r', file: 'a' }],
  ['historyGateway', 'resolveConflictSide', ['/r', 'a', 'ours'], 'resolve_conflict_side', { path: '/r', file: 'a', side: 'ours' }],
  [
    'historyGateway',
    'applyConflictResolution',
    ['/r', 'a', ['both'], 'f00d'],
    'apply_conflict_resolution',
    { path: '/r', file: 'a', choices: ['both'], fingerprint: 'f00d' }
  ],
  ['historyGateway', 'confirmAction', [question], 'confirm_action', confirmArgs],

  ['extrasGateway', 'submodules', ['/r'], 'submodules', { path: '/r' }],
  ['extrasGateway', 'worktrees', ['/r'], 'worktrees', { path: '/r' }],
  [
    'extrasGateway',
    'addWorktree',
    ['/r', '/w', 'b', true],
    'add_worktree',
    { path: '/r', target: '/w', branch: 'b', createBranch: true }
  ],
  ['extrasGateway', 'removeWorktree', ['/r', '/w', false], 'remove_worktree', { path: '/r', target: '/w', force: false }],
  ['extrasGateway', 'lfsStatus', ['/r'], 'lfs_status', { path: '/r' }],
  ['extrasGateway', 'lfsTrack', ['/r', '*.psd'], 'lfs_track', { path: '/r', pattern: '*.psd' }],
  ['extrasGateway', 'lfsUntrack', ['/r', '*.psd'], 'lfs_untrack', { path: '/r', pattern: '*.psd' }],
  ['extrasGateway', 'confirmAction', [question], 'confirm_action', confirmArgs],

  ['identityGateway', 'getIdentity', [], 'get_identity', {}],
  ['identityGateway', 'setIdentity', ['Ana', 'ana@x.fr'], 'set_identity', { name: 'Ana', email: 'ana@x.fr' }],

  ['changeEvents', 'watchRepository', ['/r'], 'watch_repository', { path: '/r' }],
  ['changeEvents', 'watchRepository', [null], 'watch_repository', { path: null }],

  [
    'startupGateway',
    'report',
    [{ fraction: 0.35, label: 'Recherche de Git…', extra: 1 }],
    'startup_progress',
    { fraction: 0.35, label: 'Recherche de Git…' }
  ],
  ['startupGateway', 'ready', [], 'startup_ready', {}],

  ['atlassianGateway', 'settings', [], 'atlassian_settings', {}],
  ['atlassianGateway', 'beginAuthorization', ['gitlab'], 'begin_atlassian_authorization', { product: 'gitlab' }],
  ['atlassianGateway', 'completeJiraAuthorization', [], 'complete_jira_authorization', {}],
  ['atlassianGateway', 'chooseJiraSite', ['s1'], 'choose_jira_site', { id: 's1' }],
  ['atlassianGateway', 'completeBitbucketAuthorization', [], 'complete_bitbucket_authorization', {}],
  ['atlassianGateway', 'completeGitLabAuthorization', [], 'complete_gitlab_authorization', {}],
  ['atlassianGateway', 'cancelAuthorization', [], 'cancel_atlassian_authorization', {}],
  [
    'atlassianGateway',
    'connectJira',
    ['https://e.atlassian.net', 'a@x.fr', 't'],
    'connect_jira',
    { site: 'https://e.atlassian.net', email: 'a@x.fr', token: 't' }
  ],
  ['atlassianGateway', 'disconnectJira', [], 'disconnect_jira', {}],
  ['atlassianGateway', 'setLinkIssues', [true], 'set_link_issues', { enabled: true }],
  ['atlassianGateway', 'jiraProjects', [], 'jira_projects', {}],
  ['atlassianGateway', 'issue', ['ABC-1'], 'jira_issue', { key: 'ABC-1' }],
  ['atlassianGateway', 'connectBitbucket', ['a@x.fr', 't'], 'connect_bitbucket', { email: 'a@x.fr', token: 't' }],
  ['atlassianGateway', 'disconnectBitbucket', [], 'disconnect_bitbucket', {}],
  ['atlassianGateway', 'connectGitLab', ['t'], 'connect_gitlab', { token: 't' }],
  ['atlassianGateway', 'disconnectGitLab', [], 'disconnect_gitlab', {}],
  ['atlassianGateway', 'beginGitHubAuthorization', [], 'begin_github_authorization', {}],
  ['atlassianGateway', 'completeGitHubAuthorization', [], 'complete_github_authorization', {}],
  ['atlassianGateway', 'connectGitHub', ['t'], 'connect_github', { token: 't' }],
  ['atlassianGateway', 'disconnectGitHub', [], 'disconnect_github', {}],
  ['atlassianGateway', 'completeAzureAuthorization', [], 'complete_azure_authorization', {}],
  ['atlassianGateway', 'chooseAzureOrganization', ['org'], 'choose_azure_organization', { name: 'org' }],
  ['atlassianGateway', 'connectAzure', ['org', 't'], 'connect_azure', { organization: 'org', token: 't' }],
  ['atlassianGateway', 'disconnectAzure', [], 'disconnect_azure', {}],
  ['atlassianGateway', 'hostedRepositories', ['github'], 'hosted_repositories', { forge: 'github' }],
  ['atlassianGateway', 'pullRequests', [link], 'pull_requests', target],
  ['atlassianGateway', 'recentPipelines', [link], 'recent_pipelines', target],
  ['atlassianGateway', 'pipelineDetail', [link, '{p}'], 'pipeline_detail', { ...target, pipeline: '{p}' }],
  ['atlassianGateway', 'defaultReviewers', [link], 'default_reviewers', target],
  ['atlassianGateway', 'workspaceMembers', [link], 'workspace_members', target],
  ['atlassianGateway', 'createPullRequest', [link, pullRequest], 'create_pull_request', { ...target, pullRequest }],
  ['atlassianGateway', 'pullRequestStatuses', [link, 7], 'pull_request_statuses', { ...target, pullRequest: 7 }],
  ['atlassianGateway', 'pipelineSteps', [link, '{p}'], 'pipeline_steps', { ...target, pipeline: '{p}' }],
  [
    'atlassianGateway',
    'pullRequestBuilds',
    [link, 7, 'fonction'],
    'pull_request_builds',
    { ...target, pullRequest: 7, branch: 'fonction' }
  ],
  ['atlassianGateway', 'openLink', ['https://x.fr/a'], 'plugin:opener|open_url', { url: 'https://x.fr/a' }],

  ['aboutGateway', 'version', [], 'plugin:app|version', {}],
  ['aboutGateway', 'openLink', ['https://x.fr/b'], 'plugin:opener|open_url', { url: 'https://x.fr/b' }],
  ['updateGateway', 'supported', [], 'updates_supported', {}],
  ['updateGateway', 'check', [], 'plugin:updater|check', {}],
  ['windowGateway', 'isDecorated', [], 'plugin:window|is_decorated', {}],
  ['windowGateway', 'minimize', [], 'plugin:window|minimize', {}],
  ['windowGateway', 'toggleMaximize', [], 'plugin:window|toggle_maximize', {}],
  ['windowGateway', 'close', [], 'plugin:window|close', {}]
];

function call(gateways: Gateways, name: keyof Gateways, method: string, parameters: unknown[]): Promise<unknown> {
  const gateway = gateways[name] as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
  return gateway[method](...parameters);
}

describe('gateways', () => {
  it.each(rows)('%s.%s sends its command with the arguments in order', async (name, method, parameters, cmd, args) => {
    const ipc = new RecordingIpc();
    await call(createGateways({ ipc }), name, method, parameters);
    expect(ipc.calls).toHaveLength(1);
    // Compared as text so that key order counts too.
    expect(JSON.stringify(ipc.calls[0])).toBe(JSON.stringify({ cmd, args }));
  });

  it('covers every method of every gateway', () => {
    const gateways = createGateways({ ipc: new RecordingIpc() });
    const tested = new Set(rows.map(([name, method]) => `${name}.${method}`));
    const untestedHere = new Set([
      'remoteGateway.onProgress',
      'changeEvents.onChange',
      'changeEvents.onWindowHidden',
      'windowGateway.state',
      'windowGateway.onStateChange',
      'updateGateway.install',
      'notifier.send',
      'aboutGateway.licenses'
    ]);
    const missing: string[] = [];
    for (const [name, gateway] of Object.entries(gateways)) {
      for (const method of Object.getOwnPropertyNames(Object.getPrototypeOf(gateway))) {
        const key = `${name}.${method}`;
        if (method !== 'constructor' && !tested.has(key) && !untestedHere.has(key)) missing.push(key);
      }
    }
    expect(missing).toEqual([]);
    expect(Object.keys(gateways)).toEqual([
      'gateway',
      'graphGateway',
      'commitGateway',
      'workingTreeGateway',
      'referenceGateway',
      'remoteGateway',
      'historyGateway',
      'extrasGateway',
      'identityGateway',
      'changeEvents',
      'updateGateway',
      'aboutGateway',
      'atlassianGateway',
      'notifier',
      'windowGateway',
      'startupGateway'
    ]);
  });

  it('hands results and rejections through as the very same values', async () => {
    const ipc = new RecordingIpc();
    const failure = { code: 'notRepository', message: 'pas un dépôt' };
    const summary = { rowCount: 3 };
    ipc.answer = (cmd) => (cmd === 'open_graph' ? Promise.resolve(summary) : Promise.reject(failure));
    const { graphGateway, gateway } = createGateways({ ipc });
    await expect(graphGateway.openGraph('/r', { kind: 'all' })).resolves.toBe(summary);
    const rejected = await gateway.addExistingRepository('/r').catch((error: unknown) => error);
    expect(rejected).toBe(failure);
    const text = 'Command nope not found';
    ipc.answer = () => Promise.reject(text);
    await expect(gateway.gitStatus()).rejects.toBe(text);
  });

  it('subscribes to back-end events and hands over the payload only', async () => {
    const ipc = new RecordingIpc();
    const { changeEvents, remoteGateway } = createGateways({ ipc });
    const paths: string[] = [];
    const hidden: boolean[] = [];
    const progress: unknown[] = [];
    const stopChange = await changeEvents.onChange((path) => paths.push(path));
    await changeEvents.onWindowHidden((value) => hidden.push(value));
    await remoteGateway.onProgress((value) => progress.push(value));
    ipc.emit('working-tree-changed', '/r');
    ipc.emit('window-hidden', true);
    ipc.emit('remote-progress', { operationId: 'e', stage: 'receiving', percent: 40 });
    stopChange();
    ipc.emit('working-tree-changed', '/s');
    expect(paths).toEqual(['/r']);
    expect(hidden).toEqual([true]);
    expect(progress).toEqual([{ operationId: 'e', stage: 'receiving', percent: 40 }]);
    expect(ipc.calls).toEqual([]);
  });
});

describe('shellIpc', () => {
  it('hands the shell plain data, also for a store’s reactive state the message channel cannot copy', async () => {
    const sent: unknown[] = [];
    // The web view's channel copies its message the way structuredClone does.
    const shell: ShellBridge = {
      invoke: async (_cmd, args) => sent.push(structuredClone(args)),
      invokeBytes: async () => null,
      listen: async () => 1,
      unlisten: async () => {},
      emit() {}
    };
    vi.stubGlobal('window', { __WRENLOCK_IPC__: shell });
    try {
      const mode = new Proxy({ kind: 'branch', branch: 'main' }, {});
      await shellIpc.invoke('open_graph', { path: '/r', mode });
      expect(sent).toEqual([{ path: '/r', mode: { kind: 'branch', branch: 'main' } }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('subscriptions through the shell', () => {
  function fakeShell() {
    let next = 1;
    const callbacks = new Map<number, (payload: unknown) => void>();
    const unlistened: number[] = [];
    const pending: (() => void)[] = [];
    const shell: ShellBridge = {
      invoke: () => Promise.resolve(null),
      invokeBytes: () => Promise.resolve(null),
      listen(_event, callback) {
        const id = next++;
        callbacks.set(id, callback);
        // The shell answers the registration later, when the test says so.
        return new Promise((resolve) => pending.push(() => resolve(id)));
      },
      unlisten(_event, id) {
        unlistened.push(id);
        return Promise.resolve();
      },
      emit() {}
    };
    return { shell, callbacks, unlistened, pending };
  }

  it('drops the callback locally at once and tells the shell by identifier', async () => {
    const { shell, callbacks, unlistened, pending } = fakeShell();
    const seen: unknown[] = [];
    const subscription = listenThrough(shell, 'working-tree-changed', (payload) => seen.push(payload));
    pending.shift()!();
    const stop = await subscription;
    callbacks.get(1)!('/a');
    stop();
    callbacks.get(1)!('/late');
    stop();
    expect(seen).toEqual(['/a']);
    expect(unlistened).toEqual([1]);
  });

  it('removes a subscription that resolves after its teardown as soon as it resolves', async () => {
    const { shell, unlistened, pending } = fakeShell();
    const stop = holdSubscription(listenThrough(shell, 'window-hidden', () => {}));
    stop();
    expect(unlistened).toEqual([]);
    pending.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(unlistened).toEqual([1]);
  });
});

describe('windowGateway', () => {
  it('reads both states at once and re-reads them after each window event', async () => {
    const ipc = new RecordingIpc();
    let maximized = false;
    ipc.answer = (cmd) => Promise.resolve(cmd === 'plugin:window|is_maximized' ? maximized : true);
    const { windowGateway } = createGateways({ ipc });
    await expect(windowGateway.state()).resolves.toEqual({ maximized: false, focused: true });
    const states: unknown[] = [];
    const stop = await windowGateway.onStateChange((state) => states.push(state));
    maximized = true;
    ipc.emit('window:resized', { width: 10, height: 10 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(states).toEqual([{ maximized: true, focused: true }]);
    stop();
    ipc.emit('window:focus', null);
    ipc.emit('window:blur', null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(states).toHaveLength(1);
    expect([...ipc.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });

  it('ignores a failed state read after an event', async () => {
    const ipc = new RecordingIpc();
    ipc.answer = () => Promise.reject('refusé');
    const { windowGateway } = createGateways({ ipc });
    const states: unknown[] = [];
    await windowGateway.onStateChange((state) => states.push(state));
    ipc.emit('window:focus', null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(states).toEqual([]);
  });
});

describe('updateGateway', () => {
  it('refuses to install before a check found an update, and starts no download', async () => {
    const ipc = new RecordingIpc();
    const { updateGateway } = createGateways({ ipc });
    const failure = await updateGateway.install(() => {}, () => {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Aucune mise à jour à installer.');
    ipc.answer = () => Promise.resolve(null);
    await expect(updateGateway.check()).resolves.toBeNull();
    await expect(updateGateway.install(() => {}, () => {})).rejects.toThrow('Aucune mise à jour à installer.');
    expect(ipc.commands()).toEqual(['plugin:updater|check']);
  });

  it('reports the bytes received against the announced length, then restarts', async () => {
    const ipc = new RecordingIpc();
    const order: string[] = [];
    ipc.answer = async (cmd) => {
      if (cmd === 'plugin:updater|check') return { version: '1.1.0', body: 'Corrections' };
      if (cmd === 'plugin:updater|download_and_install') {
        ipc.emit('updater://download', { kind: 'started', contentLength: 1000 });
        ipc.emit('updater://download', { kind: 'progress', chunkLength: 400 });
        ipc.emit('updater://download', { kind: 'progress', chunkLength: 600 });
        ipc.emit('updater://download', { kind: 'finished' });
      }
      if (cmd === 'plugin:process|restart') order.push('restart');
      return null;
    };
    const { updateGateway } = createGateways({ ipc });
    await expect(updateGateway.check()).resolves.toEqual({ version: '1.1.0', notes: 'Corrections' });
    const progress: [number, number | null][] = [];
    await updateGateway.install(
      (downloaded, total) => progress.push([downloaded, total]),
      () => order.push('done')
    );
    expect(progress).toEqual([
      [400, 1000],
      [1000, 1000]
    ]);
    expect(order).toEqual(['done', 'restart']);
    expect(ipc.listeners.get('updater://download')?.size).toBe(0);
  });

  it('gives notes null when the update has none, and an unknown length as null', async () => {
    const ipc = new RecordingIpc();
    ipc.answer = async (cmd) => {
      if (cmd === 'plugin:updater|check') return { version: '2.0.0' };
      if (cmd === 'plugin:updater|download_and_install') {
        ipc.emit('updater://download', { kind: 'started', contentLength: null });
        ipc.emit('updater://download', { kind: 'progress', chunkLength: 5 });
      }
      return null;
    };
    const { updateGateway } = createGateways({ ipc });
    await expect(updateGateway.check()).resolves.toEqual({ version: '2.0.0', notes: null });
    const progress: [number, number | null][] = [];
    await updateGateway.install((downloaded, total) => progress.push([downloaded, total]), () => {});
    expect(progress).toEqual([[5, null]]);
  });

  it('does not restart when the download fails', async () => {
    const ipc = new RecordingIpc();
    ipc.answer = async (cmd) => {
      if (cmd === 'plugin:updater|check') return { version: '1.1.0' };
      if (cmd === 'plugin:updater|download_and_install') throw 'signature invalide';
      return null;
    };
    const { updateGateway } = createGateways({ ipc });
    await updateGateway.check();
    let done = false;
    await expect(updateGateway.install(() => {}, () => (done = true))).rejects.toBe('signature invalide');
    expect(done).toBe(false);
    expect(ipc.commands()).not.toContain('plugin:process|restart');
  });
});

describe('notifier', () => {
  function notifierWith(answers: { granted: boolean | null; request: string }) {
    const ipc = new RecordingIpc();
    ipc.answer = async (cmd) => {
      if (cmd === 'plugin:notification|is_permission_granted') return answers.granted;
      if (cmd === 'plugin:notification|request_permission') return answers.request;
      return null;
    };
    return { ipc, notifier: createGateways({ ipc }).notifier };
  }

  it('asks again after a refusal', async () => {
    const { ipc, notifier } = notifierWith({ granted: null, request: 'denied' });
    await expect(notifier.send('T', 'B')).resolves.toBe(false);
    await expect(notifier.send('T', 'B')).resolves.toBe(false);
    expect(ipc.commands()).toEqual([
      'plugin:notification|is_permission_granted',
      'plugin:notification|request_permission',
      'plugin:notification|is_permission_granted',
      'plugin:notification|request_permission'
    ]);
  });

  it('never asks again after a grant', async () => {
    const answers = { granted: false as boolean | null, request: 'granted' };
    const { ipc, notifier } = notifierWith(answers);
    await expect(notifier.send('Wrenlock', 'Premier')).resolves.toBe(true);
    answers.request = 'denied';
    await expect(notifier.send('Wrenlock', 'Second')).resolves.toBe(true);
    expect(ipc.calls).toEqual([
      { cmd: 'plugin:notification|is_permission_granted', args: {} },
      { cmd: 'plugin:notification|request_permission', args: {} },
      { cmd: 'plugin:notification|notify', args: { title: 'Wrenlock', body: 'Premier' } },
      { cmd: 'plugin:notification|notify', args: { title: 'Wrenlock', body: 'Second' } }
    ]);
  });

  it('shows at once when the permission is already granted', async () => {
    const { ipc, notifier } = notifierWith({ granted: true, request: 'denied' });
    await expect(notifier.send('T', 'B')).resolves.toBe(true);
    expect(ipc.commands()).toEqual(['plugin:notification|is_permission_granted', 'plugin:notification|notify']);
  });
});
