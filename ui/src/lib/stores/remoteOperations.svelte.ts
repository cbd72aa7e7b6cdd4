// The remote-operation runner of one open repository: network transfers and the long local
// history operations run through it one at a time, with the progress of the current transfer,
// its cancellation, a short success text and the credentials question of a refusing remote.

import { CoalescingRunner } from '$lib/services/data';
import { RemoteActions, type CredentialsQuestion, type NetworkResult } from '$lib/services/actions';
import { nextOperationId } from '$lib/services/exchange';
import type { RemoteGateway } from '$lib/shell/gateways';
import { errorText, isCommandError } from '$lib/shell/errors';
import type { CredentialsDto, LocalBranch, OperationKind, RefTarget, RemoteProgress } from '$lib/logic/types';
import type { FailureReport } from './references.svelte';

export type TransferKind = 'fetch' | 'pull' | 'push' | 'other' | 'download';

export const transferTexts: Record<TransferKind, { running: string; done: string }> = {
  fetch: { running: 'Récupération des changements', done: 'Changements récupérés' },
  pull: { running: 'Mise à jour de la branche', done: 'Branche mise à jour' },
  push: { running: 'Envoi des changements', done: 'Changements envoyés' },
  other: { running: 'Échange avec le dépôt distant', done: 'Envoi terminé' },
  download: { running: 'Récupération des fichiers', done: 'Fichiers récupérés' }
};

/** How long a success text stays. */
export const doneMessageMilliseconds = 2400;

export interface PendingCredentials {
  request: CredentialsQuestion;
  answer: (answer: CredentialsDto | null) => void;
}

/** A stopped transfer and an operation stopped on conflicts are not failures to show. */
function shown(failure: unknown): boolean {
  return !(isCommandError(failure) && (failure.code === 'cancelled' || failure.code === 'operationConflict'));
}

export class RemoteOperationRunner {
  running = $state<TransferKind | 'local' | null>(null);
  progress = $state.raw<RemoteProgress | null>(null);
  doneMessage = $state<string | null>(null);
  credentials = $state.raw<PendingCredentials | null>(null);
  operation = $state<OperationKind>('none');
  #localLabel = $state('');

  private readonly actions: RemoteActions;
  private readonly reader: CoalescingRunner;
  private operationId: string | null = null;
  private disposed = false;
  private doneTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    gateway: RemoteGateway,
    readonly path: string,
    private readonly onChanged: () => void,
    private readonly onFailure: FailureReport
  ) {
    this.actions = new RemoteActions(gateway, path, (request) => this.ask(request));
    this.reader = new CoalescingRunner(() => this.readOperation());
  }

  get runningLabel(): string {
    if (this.running === 'local') return this.#localLabel;
    return this.running === null ? '' : transferTexts[this.running].running;
  }

  get cancellable(): boolean {
    return this.running !== null && this.running !== 'local';
  }

  fetch(): Promise<boolean> {
    return this.transfer('fetch', (id) => this.actions.fetch(id));
  }

  pull(): Promise<boolean> {
    return this.transfer('pull', (id) => this.actions.pull(id));
  }

  push(current: LocalBranch | null, remotes: readonly string[]): Promise<boolean> {
    return this.transfer('push', (id) => this.actions.push(current, remotes, id));
  }

  /** True only when the branch was sent. */
  sendBranch(branch: string, remote: string): Promise<boolean> {
    return this.transfer('push', (id) => this.actions.sendBranch(branch, remote, id));
  }

  pushTag(tag: string, remote: string): Promise<boolean> {
    return this.transfer('other', (id) => this.actions.pushTag(tag, remote, id));
  }

  deleteRemoteBranch(branch: RefTarget, remote: string): Promise<boolean> {
    return this.transfer('other', (id) => this.actions.deleteRemoteBranch(branch.name, remote, id));
  }

  updateSubmodule(submodule: string): Promise<boolean> {
    return this.transfer('download', (id) => this.actions.updateSubmodule(submodule, id));
  }

  lfsPull(): Promise<boolean> {
    return this.transfer('download', (id) => this.actions.lfsPull(id));
  }

  /** A local history operation; its result is the success text, or null for none. */
  async local(label: string, task: () => Promise<string | null>): Promise<void> {
    if (this.running !== null) return;
    this.running = 'local';
    this.#localLabel = label;
    this.progress = null;
    this.clearDone();
    try {
      const text = await task();
      if (!this.disposed && text !== null) this.showDone(text);
    } catch (failure) {
      this.report(failure);
    } finally {
      this.running = null;
    }
    await this.settle();
  }

  /** The failure goes back to the dialog that asked. */
  async addRemote(name: string, url: string): Promise<void> {
    await this.actions.addRemote(name, url);
    await this.settle();
  }

  async setRemoteUrl(name: string, url: string): Promise<void> {
    await this.actions.setRemoteUrl(name, url);
    await this.settle();
  }

  remoteUrl(name: string): Promise<string | null> {
    return this.actions.remoteUrl(name);
  }

  removeRemote(name: string): Promise<void> {
    return this.whenIdle(() => this.actions.removeRemote(name));
  }

  abortOperation(): Promise<void> {
    return this.whenIdle(() => this.actions.abortOperation(this.operation));
  }

  continueOperation(): Promise<void> {
    return this.whenIdle(() => this.actions.continueOperation(this.operation));
  }

  skipOperation(): Promise<void> {
    return this.whenIdle(() => this.actions.skipOperation(this.operation));
  }

  /** Asks the back end to stop the running transfer; it ends when its command returns. */
  cancel(): void {
    if (!this.cancellable || this.operationId === null) return;
    this.actions.cancel(this.operationId).catch(() => {});
  }

  noticeProgress(progress: RemoteProgress): void {
    if (this.operationId !== null && progress.operationId === this.operationId) this.progress = progress;
  }

  refresh(): Promise<void> {
    return this.reader.run();
  }

  answerCredentials(answer: CredentialsDto | null): void {
    const pending = this.credentials;
    this.credentials = null;
    pending?.answer(answer);
  }

  dispose(): void {
    this.disposed = true;
    this.reader.stop();
    this.clearDone();
    this.answerCredentials(null);
  }

  private async transfer(kind: TransferKind, action: (operationId: string) => Promise<NetworkResult>): Promise<boolean> {
    if (this.running !== null) return false;
    this.running = kind;
    this.progress = null;
    this.clearDone();
    const operationId = nextOperationId();
    this.operationId = operationId;
    let done = false;
    try {
      done = (await action(operationId)) === 'done';
      if (done && !this.disposed) this.showDone(transferTexts[kind].done);
    } catch (failure) {
      this.report(failure);
    } finally {
      this.operationId = null;
      this.running = null;
      this.progress = null;
    }
    await this.settle();
    return done;
  }

  private async whenIdle(action: () => Promise<unknown>): Promise<void> {
    if (this.running !== null) return;
    try {
      await action();
    } catch (failure) {
      if (!this.disposed) this.onFailure(errorText(failure));
    }
    await this.settle();
  }

  private report(failure: unknown): void {
    if (!this.disposed && shown(failure)) this.onFailure(errorText(failure));
  }

  private async settle(): Promise<void> {
    if (this.disposed) return;
    await this.refresh();
    if (!this.disposed) this.onChanged();
  }

  private async readOperation(): Promise<void> {
    try {
      const operation = await this.actions.operation();
      if (!this.disposed && this.running === null) this.operation = operation;
    } catch {
      // The banner keeps what it showed; the next settle reads again.
    }
  }

  private ask(request: CredentialsQuestion): Promise<CredentialsDto | null> {
    if (this.disposed) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.credentials = { request, answer: resolve };
    });
  }

  private showDone(text: string): void {
    this.clearDone();
    this.doneMessage = text;
    this.doneTimer = setTimeout(() => {
      this.doneTimer = null;
      this.doneMessage = null;
    }, doneMessageMilliseconds);
  }

  private clearDone(): void {
    if (this.doneTimer !== null) clearTimeout(this.doneTimer);
    this.doneTimer = null;
    this.doneMessage = null;
  }
}
