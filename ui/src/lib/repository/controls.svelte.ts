// The repository view's references, extras and remote operations in one place: the stores, the
// derived flags the header, menus and palette read, the open menu and dialogs, and what each
// menu entry, dialog and palette entry does. The view creates it, calls `connect` while it is
// being set up, and `dispose` when it goes away.

import { HistoryActions } from '$lib/services/actions';
import type { ExtrasGateway, HistoryGateway, ReferenceGateway, RemoteGateway } from '$lib/shell/gateways';
import { shortcuts } from '$lib/logic/shortcuts';
import type { RebaseStepDto, RemoteProgress, RepositorySummary, StashEntry, SubmoduleEntry, WorktreeEntry } from '$lib/logic/types';
import { isInsideRelativePath } from '$lib/logic/paths';
import { isValidRefName } from '$lib/logic/validation';
import { errorText } from '$lib/shell/errors';
import type { PaletteCommand } from '$lib/stores/commands.svelte';
import { ExtrasStore, ReferencesStore } from '$lib/stores/references.svelte';
import { RemoteOperationRunner } from '$lib/stores/remoteOperations.svelte';
import type { WorkspaceStore } from '$lib/stores/workspace.svelte';
import { commitMenu, sidebarMenu, type Menu, type MenuActions, type MenuState } from './menus';
import type { NameAnswer, NameRequest } from './nameRequests';
import type { FolderTarget, MenuTarget, SwitchTarget } from './sidebarTargets';

export interface ControlsGateways {
  referenceGateway: ReferenceGateway;
  remoteGateway: RemoteGateway;
  historyGateway: HistoryGateway;
  extrasGateway: ExtrasGateway;
}

/** What the view tells the controls about the rest of the screen. */
export interface ControlsView {
  /** The working changes: how many files, whether one is conflicted, whether a tracked one changed. */
  changes(): { count: number; conflicts: boolean; trackedChanges: boolean };
  /** The selected history row, if any. */
  selectedRow(): { id: string; shortId: string } | null;
  selectChanges(): void;
  /** The right panel shows this stash (its commit in the inspection). */
  showStash(stash: StashEntry): void;
  /** Back to the selected commit. */
  chooseCommit(): void;
  reveal(commit: string): void;
  showBranch(name: string): void;
  copy?(text: string): Promise<void>;
}

export interface OpenMenu extends Menu {
  x: number;
  y: number;
}

export class RepositoryControls {
  readonly references: ReferencesStore;
  readonly extras: ExtrasStore;
  readonly runner: RemoteOperationRunner;
  readonly history: HistoryActions;

  selectedStash = $state.raw<StashEntry | null>(null);
  menu = $state.raw<OpenMenu | null>(null);
  nameRequest = $state.raw<NameRequest | null>(null);
  rebaseStart = $state<string | null>(null);
  rewordTarget = $state.raw<{ id: string; shortId: string } | null>(null);
  worktreeDialog = $state(false);

  private stopProgress: (() => void) | null = null;
  private disposed = false;

  constructor(
    readonly path: string,
    gateways: ControlsGateways,
    private readonly workspace: WorkspaceStore,
    private readonly summary: () => RepositorySummary | undefined,
    private readonly view: ControlsView
  ) {
    const changed = () => void workspace.refresh();
    const failed = (text: string) => (workspace.failure = text);
    this.references = new ReferencesStore(gateways.referenceGateway, path, changed, failed);
    this.extras = new ExtrasStore(gateways.extrasGateway, path, changed, failed);
    this.runner = new RemoteOperationRunner(gateways.remoteGateway, path, changed, failed);
    this.history = new HistoryActions(gateways.historyGateway, path);
    gateways.remoteGateway
      .onProgress((progress: RemoteProgress) => this.runner.noticeProgress(progress))
      .then((stop) => (this.disposed ? stop() : (this.stopProgress = stop)))
      .catch(() => {});
  }

  /** The reactions; call while the view is being set up. */
  connect(): void {
    // A merge, rebase, cherry-pick or revert that stopped (or is under way) shows the changes.
    let previous = this.runner.operation;
    $effect(() => {
      const operation = this.runner.operation;
      if (operation !== previous && operation !== 'none') this.view.selectChanges();
      previous = operation;
    });
    // The shown stash follows the list: the new entry of the same id, or back to the commit.
    $effect(() => {
      const stashes = this.references.refs.stashes;
      const shown = this.selectedStash;
      if (!shown || !this.references.loaded) return;
      const found = stashes.find((stash) => stash.id === shown.id);
      if (!found) {
        this.selectedStash = null;
        this.view.chooseCommit();
      } else if (found !== shown) {
        this.selectedStash = found;
      }
    });
  }

  /** The references, the in-progress operation and the extras read again. */
  refresh(): void {
    void this.references.refresh();
    void this.runner.refresh();
    void this.extras.refresh();
  }

  dispose(): void {
    this.disposed = true;
    this.references.dispose();
    this.extras.dispose();
    this.runner.dispose();
    this.stopProgress?.();
    this.stopProgress = null;
  }

  // -------------------------------------------------------------------------------------------
  // Derived flags

  get available(): boolean {
    return this.summary()?.state.kind === 'available';
  }

  get hasCommits(): boolean {
    const state = this.summary()?.state;
    return state?.kind === 'available' && state.lastCommit !== null;
  }

  get remoteNames(): string[] {
    return this.references.refs.remotes.map((group) => group.remote);
  }

  get noRemote(): boolean {
    return this.references.loaded && this.references.refs.remotes.length === 0;
  }

  get transferBusy(): boolean {
    return this.runner.running !== null || this.references.busy;
  }

  get unpublished(): boolean {
    const current = this.references.current;
    return current !== null && current.upstream === null && this.references.refs.remotes.length > 0;
  }

  get operationBusy(): boolean {
    return this.runner.running !== null || this.runner.operation !== 'none';
  }

  get changeCount(): number {
    return this.view.changes().count;
  }

  get trackedChanges(): boolean {
    return this.view.changes().trackedChanges;
  }

  get conflicts(): boolean {
    return this.view.changes().conflicts;
  }

  get startPoint(): { start: string; label: string } | null {
    const current = this.references.current;
    if (current) return { start: current.target, label: `${current.name} (${current.shortTarget})` };
    const row = this.view.selectedRow();
    return row ? { start: row.id, label: row.shortId } : null;
  }

  get worktreeBranches(): string[] {
    const taken = new Set(this.extras.worktrees.map((worktree) => worktree.branch));
    return this.references.refs.local.map((branch) => branch.name).filter((name) => !taken.has(name));
  }

  /** The summary's counts: they change after the refresh that follows an operation. */
  get aheadBehind(): { ahead: number; behind: number } {
    const state = this.summary()?.state;
    return state?.kind === 'available' ? { ahead: state.ahead, behind: state.behind } : { ahead: 0, behind: 0 };
  }

  // -------------------------------------------------------------------------------------------
  // Actions of the header, the sidebar and the palette

  fetch(): void {
    void this.runner.fetch();
  }

  pull(): void {
    void this.runner.pull();
  }

  push(): void {
    void this.runner.push(this.references.current, this.remoteNames);
  }

  switchTo(target: SwitchTarget): void {
    if (target.kind === 'local') void this.references.switchTo(target.branch.name);
    else void this.references.checkoutRemote(target.branch, target.remote);
  }

  /**
   * A pull request's branch: the local branch of that name, else the remote's, fetched when
   * missing, checked out as a tracking branch. The name comes from the forge, so it is checked
   * before git sees it.
   */
  async checkoutPullRequestBranch(branch: string, remote: string): Promise<void> {
    if (!isValidRefName(branch)) {
      this.workspace.failure = errorText({ code: 'invalidName', message: '' });
      return;
    }
    const local = this.references.refs.local.find((candidate) => candidate.name === branch);
    if (local) {
      if (!local.isCurrent) await this.references.switchTo(branch);
      return;
    }
    const remoteName = `${remote}/${branch}`;
    const find = () =>
      this.references.refs.remotes.find((group) => group.remote === remote)?.branches.find((candidate) => candidate.name === remoteName);
    let found = find();
    if (!found) {
      await this.runner.fetch();
      await this.references.refresh();
      found = find();
    }
    if (this.disposed) return;
    if (found) await this.references.checkoutRemote(found, remote);
    else this.workspace.failure = `La branche ${branch} est introuvable sur ${remote}, même après un fetch.`;
  }

  selectStash(stash: StashEntry): void {
    this.selectedStash = stash;
    this.view.showStash(stash);
  }

  /** The view chose another subject for the right panel. */
  clearStash(): void {
    this.selectedStash = null;
  }

  openFolder(target: FolderTarget): void {
    if (target.kind === 'worktree') {
      if (!target.worktree.isCurrent && !target.worktree.missing) void this.workspace.openFolder(target.worktree.path);
    } else if (target.submodule.state !== 'notInitialized' && isInsideRelativePath(target.submodule.path)) {
      void this.workspace.openFolder(`${this.path}/${target.submodule.path}`);
    }
  }

  askAddRemote(): void {
    const taken = this.remoteNames.includes('origin');
    this.nameRequest = { kind: 'addRemote', suggestedName: taken ? '' : 'origin' };
  }

  askNewBranch(start: string | null = null, label: string | null = null): void {
    const point = start !== null && label !== null ? { start, label } : this.startPoint;
    if (point) this.nameRequest = { kind: 'createBranch', start: point.start, startLabel: point.label };
  }

  askStash(): void {
    this.nameRequest = { kind: 'stash' };
  }

  askLfsTrack(): void {
    this.nameRequest = { kind: 'lfsTrack' };
  }

  lfsPull(): void {
    void this.runner.lfsPull();
  }

  openMenu(target: MenuTarget, x: number, y: number): void {
    this.menu = { ...sidebarMenu(target, this.menuState, this.menuActions), x, y };
  }

  openCommitMenu(commit: { id: string; shortId: string }, x: number, y: number): void {
    this.menu = { ...commitMenu(commit, this.menuState, this.menuActions), x, y };
  }

  /** The branch selector's menu, 4 px below the button. */
  openBranchMenu(x: number, y: number): void {
    this.menu = {
      label: 'Changer de branche',
      x,
      y,
      items: this.references.refs.local.map((branch) => ({
        label: branch.name,
        checked: branch.isCurrent,
        run: () => {
          if (!branch.isCurrent) void this.references.switchTo(branch.name);
        }
      }))
    };
  }

  closeMenu(): void {
    this.menu = null;
  }

  // -------------------------------------------------------------------------------------------
  // Dialogs

  /** What the name dialog's answer does; a failure goes back to the dialog. */
  submitName(request: NameRequest, answer: NameAnswer): Promise<void> {
    const optional = (text: string) => (text.trim() === '' ? null : text);
    switch (request.kind) {
      case 'createBranch':
        return this.references.createBranch(answer.name, request.start, answer.option);
      case 'renameBranch':
        return this.references.renameBranch(request.name, answer.name);
      case 'createTag':
        return this.references.createTag(answer.name, request.target, optional(answer.message));
      case 'stash':
        return this.references.stashSave(optional(answer.message), answer.option);
      case 'addRemote':
        return this.runner.addRemote(answer.name, answer.url);
      case 'editRemoteUrl':
        return this.runner.setRemoteUrl(request.name, answer.url);
      case 'lfsTrack':
        return this.extras.lfsTrack(answer.pattern);
    }
  }

  addWorktree(folder: string, branch: string, create: boolean): Promise<void> {
    return this.extras.addWorktree(folder, branch, create);
  }

  pickWorktreeFolder(): Promise<string | null> {
    return this.workspace.pickFolder('Dossier du worktree');
  }

  runInteractiveRebase(head: string, steps: RebaseStepDto[]): void {
    const from = this.rebaseStart;
    this.rebaseStart = null;
    if (from === null) return;
    void this.runner.local('Rebase interactif en cours', async () => {
      await this.history.runInteractiveRebase(from, head, steps);
      return 'Rebase terminé';
    });
  }

  reword(head: string, subject: string, body: string): void {
    const target = this.rewordTarget;
    this.rewordTarget = null;
    if (target === null) return;
    void this.runner.local('Modification du message', async () => {
      await this.history.rewordCommit(target.id, head, subject, body);
      return 'Message modifié';
    });
  }

  // -------------------------------------------------------------------------------------------
  // Palette

  /** This share of the view's palette entries, in their groups' order. */
  paletteEntries(): {
    transfers: PaletteCommand[];
    tools: PaletteCommand[];
    branches: PaletteCommand[];
    stash: PaletteCommand[];
  } {
    const remoteReady = () => this.available && !this.noRemote && this.references.loaded && !this.transferBusy;
    const others = this.references.refs.local.filter((branch) => !branch.isCurrent);
    return {
      transfers: [
        { id: 'fetch', label: 'Fetch : récupérer les changements', group: 'Dépôt', enabled: remoteReady, run: () => this.fetch() },
        {
          id: 'pull',
          label: 'Pull : mettre à jour la branche',
          group: 'Dépôt',
          shortcut: shortcuts.pull,
          enabled: () => remoteReady() && this.references.current !== null,
          run: () => this.pull()
        },
        {
          id: 'push',
          label: 'Push : envoyer vos commits',
          group: 'Dépôt',
          shortcut: shortcuts.push,
          enabled: () => remoteReady() && this.references.current !== null,
          run: () => this.push()
        }
      ],
      tools: [
        {
          id: 'worktree',
          label: 'Ajouter un worktree…',
          group: 'Dépôt',
          enabled: () => this.available && this.hasCommits,
          run: () => (this.worktreeDialog = true)
        },
        {
          id: 'lfs-suivre',
          label: 'Suivre des fichiers avec Git LFS…',
          group: 'Dépôt',
          enabled: () => this.available,
          run: () => this.askLfsTrack()
        }
      ],
      branches: [
        {
          id: 'nouvelle-branche',
          label: 'Nouvelle branche…',
          group: 'Branches',
          shortcut: shortcuts.newBranch,
          enabled: () => this.available && this.startPoint !== null && !this.references.busy,
          run: () => this.askNewBranch()
        },
        {
          id: 'ajouter-distant',
          label: 'Ajouter un dépôt distant…',
          group: 'Branches',
          enabled: () => this.available,
          run: () => this.askAddRemote()
        },
        ...others.map((branch) => ({
          id: `branche:${branch.name}`,
          label: `Changer vers ${branch.name}`,
          group: 'Branches',
          enabled: () => !this.references.busy,
          run: () => void this.references.switchTo(branch.name)
        }))
      ],
      stash: [
        {
          id: 'stash',
          label: 'Mettre de côté…',
          group: 'Modifications',
          enabled: () => this.available && this.hasCommits && this.view.changes().count > 0 && !this.references.busy,
          run: () => this.askStash()
        }
      ]
    };
  }

  // -------------------------------------------------------------------------------------------

  private get menuState(): MenuState {
    return {
      current: this.references.current,
      remotes: this.remoteNames,
      operationBusy: this.operationBusy,
      remoteBusy: this.runner.running !== null
    };
  }

  private readonly menuActions: MenuActions = {
    switchTo: (branch) => void this.references.switchTo(branch.name),
    checkoutRemote: (branch, remote) => void this.references.checkoutRemote(branch, remote),
    merge: (reference) =>
      void this.runner.local(`Fusion de ${reference}`, async () =>
        (await this.history.merge(reference)) ? `${reference} fusionnée` : 'Déjà à jour'
      ),
    rebaseOnto: (reference) => {
      const current = this.references.current;
      if (!current) return;
      void this.runner.local(`Rebase sur ${reference}`, async () =>
        (await this.history.rebaseOnto(reference, current.name)) ? 'Rebase terminé' : null
      );
    },
    showBranch: (name) => this.view.showBranch(name),
    newBranch: (start, label) => this.askNewBranch(start, label),
    renameBranch: (name) => (this.nameRequest = { kind: 'renameBranch', name }),
    deleteBranch: (name) => void this.references.deleteBranch(name),
    deleteRemoteBranch: (branch, remote) => void this.runner.deleteRemoteBranch(branch, remote),
    editRemoteUrl: (remote) => void this.askRemoteUrl(remote),
    removeRemote: (remote) => void this.runner.removeRemote(remote),
    pushTag: (tag, remote) => void this.runner.pushTag(tag, remote),
    deleteTag: (tag) => void this.references.deleteTag(tag),
    updateSubmodule: (submodule: SubmoduleEntry) => void this.runner.updateSubmodule(submodule.path),
    openSubmodule: (submodule) => this.openFolder({ kind: 'submodule', submodule }),
    openWorktree: (worktree: WorktreeEntry) => this.openFolder({ kind: 'worktree', worktree }),
    removeWorktree: (worktree) => void this.extras.removeWorktree(worktree),
    lfsUntrack: (pattern) => void this.extras.lfsUntrack(pattern),
    applyStash: (stash) => void this.references.applyStash(stash),
    popStash: (stash) => void this.references.popStash(stash),
    dropStash: (stash) => void this.references.dropStash(stash),
    newTag: (target, label) => (this.nameRequest = { kind: 'createTag', target, targetLabel: label }),
    cherryPick: (commit) =>
      void this.runner.local('Cherry-pick en cours', async () => {
        await this.history.cherryPick(commit);
        return 'Commit repris';
      }),
    revert: (commit) =>
      void this.runner.local('Annulation du commit', async () => {
        await this.history.revert(commit);
        return 'Commit annulé';
      }),
    reword: (id, shortId) => (this.rewordTarget = { id, shortId }),
    interactiveRebase: (commit) => (this.rebaseStart = commit),
    copyId: (commit) => void (this.view.copy ?? ((text) => navigator.clipboard.writeText(text)))(commit).catch(() => {})
  };

  private async askRemoteUrl(remote: string): Promise<void> {
    let url = '';
    try {
      url = (await this.runner.remoteUrl(remote)) ?? '';
    } catch {
      // The dialog opens with an empty address.
    }
    if (!this.disposed) this.nameRequest = { kind: 'editRemoteUrl', name: remote, url };
  }
}
