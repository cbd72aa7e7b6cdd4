// The references (branches, remotes, tags, stashes) and the extras (submodules, worktrees, LFS)
// of the open repository, with the actions the sidebar and the name dialogs start on them.

import { CoalescingRunner } from '$lib/services/data';
import { ExtrasActions, ReferenceActions } from '$lib/services/actions';
import type { ExtrasGateway, ReferenceGateway } from '$lib/shell/gateways';
import { errorText } from '$lib/shell/errors';
import { emptyRepositoryRefs } from '$lib/logic/history';
import type { LfsStatus, LocalBranch, RefTarget, RepositoryRefs, StashEntry, SubmoduleEntry, WorktreeEntry } from '$lib/logic/types';

export type FailureReport = (text: string) => void;

export class ReferencesStore {
  refs = $state.raw<RepositoryRefs>(emptyRepositoryRefs());
  loaded = $state(false);
  // Actions overlap (a dialog's action while a reported one finishes): busy lasts until the last.
  #running = $state(0);

  private readonly session: ReferenceActions;
  private readonly reader: CoalescingRunner;
  private disposed = false;

  constructor(
    gateway: ReferenceGateway,
    readonly path: string,
    private readonly onChanged: () => void,
    private readonly onFailure: FailureReport
  ) {
    this.session = new ReferenceActions(gateway, path);
    this.reader = new CoalescingRunner(() => this.read());
  }

  get busy(): boolean {
    return this.#running > 0;
  }

  get current(): LocalBranch | null {
    return this.refs.local.find((branch) => branch.isCurrent) ?? null;
  }

  refresh(): Promise<void> {
    return this.reader.run();
  }

  dispose(): void {
    this.disposed = true;
    this.reader.stop();
  }

  private async read(): Promise<void> {
    try {
      const answer = await this.session.read();
      if (!this.disposed) this.refs = answer;
    } catch (failure) {
      if (!this.disposed) this.onFailure(errorText(failure));
    } finally {
      if (!this.disposed) this.loaded = true;
    }
  }

  /** One at a time; its failure goes to the view's banner. */
  private async reported(action: () => Promise<unknown>): Promise<void> {
    if (this.busy) return;
    this.#running += 1;
    try {
      try {
        await action();
      } catch (failure) {
        if (!this.disposed) this.onFailure(errorText(failure));
      }
      if (this.disposed) return;
      await this.refresh();
      if (!this.disposed) this.onChanged();
    } finally {
      this.#running -= 1;
    }
  }

  /** A dialog's action: its failure goes back to the dialog, which shows it in place. */
  private async forCaller(action: () => Promise<unknown>): Promise<void> {
    this.#running += 1;
    try {
      await action();
      if (this.disposed) return;
      await this.refresh();
      if (!this.disposed) this.onChanged();
    } finally {
      this.#running -= 1;
    }
  }

  switchTo(name: string): Promise<void> {
    return this.reported(() => this.session.switchTo(name));
  }

  checkoutRemote(remoteBranch: RefTarget, remote: string): Promise<void> {
    return this.reported(() => this.session.checkoutRemote(remoteBranch, remote, this.refs));
  }

  deleteBranch(name: string): Promise<void> {
    return this.reported(() => this.session.deleteBranch(name));
  }

  deleteTag(name: string): Promise<void> {
    return this.reported(() => this.session.deleteTag(name));
  }

  applyStash(stash: StashEntry): Promise<void> {
    return this.reported(() => this.session.applyStash(stash));
  }

  popStash(stash: StashEntry): Promise<void> {
    return this.reported(() => this.session.popStash(stash));
  }

  dropStash(stash: StashEntry): Promise<void> {
    return this.reported(() => this.session.dropStash(stash));
  }

  createBranch(name: string, start: string | null, switchTo: boolean): Promise<void> {
    return this.forCaller(() => this.session.createBranch(name, start, switchTo));
  }

  renameBranch(name: string, newName: string): Promise<void> {
    return this.forCaller(() => this.session.renameBranch(name, newName));
  }

  createTag(name: string, target: string | null, message: string | null): Promise<void> {
    return this.forCaller(() => this.session.createTag(name, target, message));
  }

  stashSave(message: string | null, includeUntracked: boolean): Promise<void> {
    return this.forCaller(() => this.session.stashSave(message, includeUntracked));
  }
}

export class ExtrasStore {
  submodules = $state.raw<SubmoduleEntry[]>([]);
  worktrees = $state.raw<WorktreeEntry[]>([]);
  lfs = $state.raw<LfsStatus>({ installed: false, patterns: [] });

  private readonly session: ExtrasActions;
  private readonly reader: CoalescingRunner;
  private disposed = false;

  constructor(
    gateway: ExtrasGateway,
    readonly path: string,
    private readonly onChanged: () => void,
    private readonly onFailure: FailureReport
  ) {
    this.session = new ExtrasActions(gateway, path);
    this.reader = new CoalescingRunner(() => this.read());
  }

  refresh(): Promise<void> {
    return this.reader.run();
  }

  dispose(): void {
    this.disposed = true;
    this.reader.stop();
  }

  // A failed read keeps the list it had, silently: these sections are secondary.
  private async read(): Promise<void> {
    await Promise.all([
      this.session.submodules().then((list) => {
        if (!this.disposed) this.submodules = list;
      }, ignore),
      this.session.worktrees().then((list) => {
        if (!this.disposed) this.worktrees = list;
      }, ignore),
      this.session.lfsStatus().then((status) => {
        if (!this.disposed) this.lfs = status;
      }, ignore)
    ]);
  }

  private async settle(): Promise<void> {
    if (this.disposed) return;
    await this.refresh();
    if (!this.disposed) this.onChanged();
  }

  private async reported(action: () => Promise<unknown>): Promise<void> {
    try {
      await action();
    } catch (failure) {
      if (!this.disposed) this.onFailure(errorText(failure));
    }
    await this.settle();
  }

  private async forCaller(action: () => Promise<unknown>): Promise<void> {
    await action();
    await this.settle();
  }

  removeWorktree(worktree: WorktreeEntry): Promise<void> {
    return this.reported(() => this.session.removeWorktree(worktree));
  }

  lfsUntrack(pattern: string): Promise<void> {
    return this.reported(() => this.session.lfsUntrack(pattern));
  }

  addWorktree(folder: string, branch: string, create: boolean): Promise<void> {
    return this.forCaller(() => this.session.addWorktree(folder, branch, create));
  }

  lfsTrack(pattern: string): Promise<void> {
    return this.forCaller(() => this.session.lfsTrack(pattern));
  }
}

function ignore(): void {}
