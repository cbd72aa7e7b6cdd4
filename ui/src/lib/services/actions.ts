// What the user asks for in one repository, as back-end commands. Every step that destroys or
// rewrites something is confirmed first through the native dialog; a refusal with one of a few
// known codes leads to one further question and, when accepted, to the stronger form of the
// action. Nothing is retried on its own.

import type {
  ConfirmRequest,
  ExtrasGateway,
  HistoryGateway,
  ReferenceGateway,
  RemoteGateway,
  WorkingTreeGateway,
  WorkspaceGateway
} from '$lib/shell/gateways';
import { isCommandError } from '$lib/shell/errors';
import { stashTitle, withoutRemotePrefix, operationTexts } from '$lib/logic/history';
import { defaultRemote, worktreeLabel } from '$lib/logic/paths';
import { fileCount, lineCount } from '$lib/logic/format';
import { stagingPaths } from '$lib/logic/working';
import { formatNumber } from '$lib/logic/text';
import type {
  ApplyAction,
  ConflictChoice,
  ConflictSide,
  CredentialsDto,
  DiffSide,
  FileChange,
  ImportedIcon,
  LineRefDto,
  LocalBranch,
  OperationKind,
  RebaseStepDto,
  RefTarget,
  RepositoryRefs,
  RepositorySummary,
  StashEntry,
  WorktreeEntry
} from '$lib/logic/types';

/** Whether a failure is the command error of that code. */
function failedWith(failure: unknown, code: string): boolean {
  return isCommandError(failure) && failure.code === code;
}

// ---------------------------------------------------------------------------------------------
// Credentials

export interface CredentialsQuestion {
  purpose: string;
  /** Credentials given before were refused. */
  rejected: boolean;
}

/** The credentials prompt: null when the user gives up. */
export type AskCredentials = (question: CredentialsQuestion) => Promise<CredentialsDto | null>;

/** `done`, or `abandoned` when the user declined a question or closed the credentials prompt. */
export type NetworkResult = 'done' | 'abandoned';

/** Runs a network action, asking for credentials for as long as the back end wants them. */
export async function retryWithCredentials(
  ask: AskCredentials,
  purpose: string,
  action: (credentials: CredentialsDto | null) => Promise<unknown>,
  initial: CredentialsDto | null = null
): Promise<NetworkResult> {
  let credentials = initial;
  for (;;) {
    try {
      await action(credentials);
      return 'done';
    } catch (failure) {
      if (!failedWith(failure, 'authRequired')) throw failure;
      const given: CredentialsDto | null = await ask({ purpose, rejected: credentials !== null });
      if (given === null) return 'abandoned';
      credentials = given;
    }
  }
}

const fetchPurpose = 'récupérer les changements';
const pushPurpose = 'envoyer vos changements';

// ---------------------------------------------------------------------------------------------
// References

export class ReferenceActions {
  constructor(
    private readonly gateway: ReferenceGateway,
    readonly path: string
  ) {}

  read(): Promise<RepositoryRefs> {
    return this.gateway.repositoryRefs(this.path);
  }

  createBranch(name: string, start: string | null, switchTo: boolean): Promise<null> {
    return this.gateway.createBranch(this.path, name, start, switchTo);
  }

  renameBranch(name: string, newName: string): Promise<null> {
    return this.gateway.renameBranch(this.path, name, newName);
  }

  createTag(name: string, target: string | null, message: string | null): Promise<null> {
    return this.gateway.createTag(this.path, name, target, message);
  }

  stashSave(message: string | null, includeUntracked: boolean): Promise<null> {
    return this.gateway.stashSave(this.path, message, includeUntracked);
  }

  /** Offers to stash conflicting local changes and switch again. */
  async switchTo(branch: string): Promise<boolean> {
    try {
      await this.gateway.switchBranch(this.path, branch);
      return true;
    } catch (failure) {
      if (!failedWith(failure, 'localChangesConflict')) throw failure;
    }
    const agreed = await this.gateway.confirmAction({
      title: 'Mettre vos modifications de côté ?',
      message: `Changer vers « ${branch} » écraserait des modifications en cours. Elles peuvent être mises de côté dans un stash, pour les reprendre plus tard.`,
      action: 'Mettre de côté et changer'
    });
    if (!agreed) return false;
    await this.gateway.stashSave(this.path, `Avant de passer à ${branch}`, true);
    await this.gateway.switchBranch(this.path, branch);
    return true;
  }

  /** Switches to the local branch of a remote branch, creating it to track the remote one. */
  async checkoutRemote(remoteBranch: RefTarget, remote: string, refs: RepositoryRefs): Promise<boolean> {
    const local = withoutRemotePrefix(remoteBranch.name, remote);
    if (refs.local.some((branch) => branch.name === local)) return this.switchTo(local);
    await this.gateway.trackRemoteBranch(this.path, remoteBranch.name);
    return true;
  }

  async deleteBranch(name: string): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Supprimer cette branche ?',
      message: `La branche locale « ${name} » sera supprimée. Ses fichiers ne sont pas touchés.`,
      action: 'Supprimer la branche'
    });
    if (!agreed) return false;
    try {
      await this.gateway.deleteBranch(this.path, name, false);
      return true;
    } catch (failure) {
      if (!failedWith(failure, 'branchNotMerged')) throw failure;
    }
    const forced = await this.gateway.confirmAction({
      title: 'Cette branche n’a pas été fusionnée',
      message: `« ${name} » contient des commits qui ne se trouvent sur aucune autre branche. Ils ne seront plus accessibles après la suppression.`,
      action: 'Supprimer quand même'
    });
    if (!forced) return false;
    await this.gateway.deleteBranch(this.path, name, true);
    return true;
  }

  async deleteTag(name: string): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Supprimer ce tag ?',
      message: `Le tag local « ${name} » sera supprimé. Le commit qu’il désigne n’est pas touché.`,
      action: 'Supprimer le tag'
    });
    if (!agreed) return false;
    await this.gateway.deleteTag(this.path, name);
    return true;
  }

  applyStash(stash: StashEntry): Promise<null> {
    return this.gateway.stashApply(this.path, stash.index, stash.id, 'apply');
  }

  popStash(stash: StashEntry): Promise<null> {
    return this.gateway.stashApply(this.path, stash.index, stash.id, 'pop');
  }

  async dropStash(stash: StashEntry): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Supprimer ce stash ?',
      message: `Les modifications mises de côté dans « ${stashTitle(stash.message)} » seront définitivement perdues.`,
      action: 'Supprimer le stash'
    });
    if (!agreed) return false;
    await this.gateway.stashApply(this.path, stash.index, stash.id, 'drop');
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Remotes and operations in progress

export class RemoteActions {
  constructor(
    private readonly gateway: RemoteGateway,
    readonly path: string,
    private readonly ask: AskCredentials
  ) {}

  fetch(operationId: string): Promise<NetworkResult> {
    return retryWithCredentials(this.ask, fetchPurpose, (credentials) =>
      this.gateway.fetch(this.path, credentials, operationId)
    );
  }

  async pull(operationId: string): Promise<NetworkResult> {
    // The merge after a refusal reuses the credentials that were accepted, instead of asking again.
    let accepted: CredentialsDto | null = null;
    try {
      return await retryWithCredentials(this.ask, fetchPurpose, (credentials) => {
        accepted = credentials;
        return this.gateway.pull(this.path, 'default', credentials, operationId);
      });
    } catch (failure) {
      if (!failedWith(failure, 'divergentBranches')) throw failure;
    }
    const agreed = await this.gateway.confirmAction({
      title: 'Fusionner les changements ?',
      message:
        'Votre branche et la branche distante ont chacune des commits que l’autre n’a pas. Un commit de fusion peut les réunir.',
      action: 'Fusionner'
    });
    if (!agreed) return 'abandoned';
    return retryWithCredentials(
      this.ask,
      fetchPurpose,
      (credentials) => this.gateway.pull(this.path, 'merge', credentials, operationId),
      accepted
    );
  }

  /** A branch without upstream is published; otherwise the current branch is pushed. */
  async push(current: LocalBranch | null, remotes: readonly string[], operationId: string): Promise<NetworkResult> {
    if (current && current.upstream === null) return this.publish(current.name, remotes, operationId);
    let accepted: CredentialsDto | null = null;
    try {
      return await retryWithCredentials(this.ask, pushPurpose, (credentials) => {
        accepted = credentials;
        return this.gateway.push(this.path, { kind: 'current' }, credentials, operationId);
      });
    } catch (failure) {
      if (!failedWith(failure, 'pushRejected')) throw failure;
    }
    const agreed = await this.gateway.confirmAction({
      title: 'Envoi refusé par le dépôt distant',
      message:
        'Le dépôt distant contient des commits absents d’ici. Le plus souvent, il faut d’abord les récupérer avec Pull.\n\n' +
        'Si vous avez modifié votre historique exprès, par exemple le dernier commit, vous pouvez le remplacer. Git refusera si quelqu’un a envoyé autre chose entre-temps.',
      action: 'Remplacer l’historique distant'
    });
    if (!agreed) return 'abandoned';
    return retryWithCredentials(
      this.ask,
      pushPurpose,
      (credentials) => this.gateway.push(this.path, { kind: 'forceWithLease' }, credentials, operationId),
      accepted
    );
  }

  async publish(branch: string, remotes: readonly string[], operationId: string): Promise<NetworkResult> {
    const remote = defaultRemote(remotes);
    if (remote === null) return 'abandoned';
    const agreed = await this.gateway.confirmAction({
      title: 'Publier cette branche ?',
      message: `La branche « ${branch} » n’existe pas encore à distance. Elle sera créée sur « ${remote} », et suivie ensuite.`,
      action: 'Publier la branche'
    });
    if (!agreed) return 'abandoned';
    return this.sendBranch(branch, remote, operationId);
  }

  sendBranch(branch: string, remote: string, operationId: string): Promise<NetworkResult> {
    return retryWithCredentials(this.ask, pushPurpose, (credentials) =>
      this.gateway.push(this.path, { kind: 'publish', remote, branch }, credentials, operationId)
    );
  }

  pushTag(name: string, remote: string, operationId: string): Promise<NetworkResult> {
    return retryWithCredentials(this.ask, pushPurpose, (credentials) =>
      this.gateway.push(this.path, { kind: 'tag', remote, name }, credentials, operationId)
    );
  }

  /** `remoteBranch` is written remote/branch. */
  async deleteRemoteBranch(remoteBranch: string, remote: string, operationId: string): Promise<NetworkResult> {
    const branch = withoutRemotePrefix(remoteBranch, remote);
    const agreed = await this.gateway.confirmAction({
      title: 'Supprimer cette branche distante ?',
      message: `La branche « ${branch} » sera supprimée de « ${remote} », pour tout le monde.`,
      action: 'Supprimer la branche distante'
    });
    if (!agreed) return 'abandoned';
    return retryWithCredentials(this.ask, pushPurpose, (credentials) =>
      this.gateway.push(this.path, { kind: 'deleteBranch', remote, branch }, credentials, operationId)
    );
  }

  updateSubmodule(submodule: string, operationId: string): Promise<NetworkResult> {
    return retryWithCredentials(this.ask, 'récupérer ce sous-module', (credentials) =>
      this.gateway.updateSubmodule(this.path, submodule, credentials, operationId)
    );
  }

  lfsPull(operationId: string): Promise<NetworkResult> {
    return retryWithCredentials(this.ask, 'récupérer les fichiers LFS', (credentials) =>
      this.gateway.lfsPull(this.path, credentials, operationId)
    );
  }

  cancel(operationId: string): Promise<null> {
    return this.gateway.cancel(operationId);
  }

  addRemote(name: string, url: string): Promise<null> {
    return this.gateway.addRemote(this.path, name, url);
  }

  remoteUrl(name: string): Promise<string | null> {
    return this.gateway.remoteUrl(this.path, name);
  }

  setRemoteUrl(name: string, url: string): Promise<null> {
    return this.gateway.setRemoteUrl(this.path, name, url);
  }

  async removeRemote(name: string): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Retirer ce dépôt distant ?',
      message: `Wrenlock oubliera « ${name} » pour ce dépôt, avec ses branches distantes. Rien n’est supprimé sur le serveur.`,
      action: 'Retirer le dépôt distant'
    });
    if (!agreed) return false;
    await this.gateway.removeRemote(this.path, name);
    return true;
  }

  operation(): Promise<OperationKind> {
    return this.gateway.operation(this.path);
  }

  async abortOperation(operation: OperationKind): Promise<boolean> {
    const texts = operationTexts(operation);
    if (!texts) return false;
    const agreed = await this.gateway.confirmAction({
      title: `${texts.abort} ?`,
      message: 'La branche revient à son état d’avant cette opération. Les conflits déjà résolus seront perdus.',
      action: texts.abort
    });
    if (!agreed) return false;
    await this.gateway.abortOperation(this.path, operation);
    return true;
  }

  continueOperation(operation: OperationKind): Promise<null> {
    return this.gateway.continueOperation(this.path, operation);
  }

  async skipOperation(operation: OperationKind): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Passer ce commit ?',
      message: 'Ce commit ne sera pas appliqué, et les modifications en conflit seront perdues.',
      action: 'Passer ce commit'
    });
    if (!agreed) return false;
    await this.gateway.skipOperation(this.path, operation);
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// History operations

export class HistoryActions {
  constructor(
    private readonly gateway: HistoryGateway,
    readonly path: string
  ) {}

  merge(reference: string): ReturnType<HistoryGateway['merge']> {
    return this.gateway.merge(this.path, reference);
  }

  async rebaseOnto(onto: string, current: string): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: `Rebaser ${current} sur ${onto} ?`,
      message: `Les commits propres à « ${current} » seront réécrits au-dessus de « ${onto} ». S’ils ont déjà été envoyés, il faudra remplacer l’historique distant.`,
      action: 'Rebaser'
    });
    if (!agreed) return false;
    await this.gateway.rebaseOnto(this.path, onto);
    return true;
  }

  cherryPick(commit: string): Promise<null> {
    return this.gateway.cherryPick(this.path, commit);
  }

  revert(commit: string): Promise<null> {
    return this.gateway.revert(this.path, commit);
  }

  rebaseCandidates(from: string): ReturnType<HistoryGateway['rebaseCandidates']> {
    return this.gateway.rebaseCandidates(this.path, from);
  }

  runInteractiveRebase(from: string, head: string, steps: RebaseStepDto[]): Promise<null> {
    return this.gateway.runInteractiveRebase(this.path, from, head, steps);
  }

  rewordCommit(commit: string, head: string, subject: string, body: string): Promise<null> {
    return this.gateway.rewordCommit(this.path, commit, head, subject, body);
  }

  readConflict(file: string): ReturnType<HistoryGateway['readConflict']> {
    return this.gateway.readConflict(this.path, file);
  }

  resolveSide(file: string, side: ConflictSide): Promise<null> {
    return this.gateway.resolveConflictSide(this.path, file, side);
  }

  applyResolution(file: string, choices: ConflictChoice[], fingerprint: string): Promise<null> {
    return this.gateway.applyConflictResolution(this.path, file, choices, fingerprint);
  }
}

// ---------------------------------------------------------------------------------------------
// Submodules, worktrees and LFS

export class ExtrasActions {
  constructor(
    private readonly gateway: ExtrasGateway,
    readonly path: string
  ) {}

  submodules(): ReturnType<ExtrasGateway['submodules']> {
    return this.gateway.submodules(this.path);
  }

  worktrees(): ReturnType<ExtrasGateway['worktrees']> {
    return this.gateway.worktrees(this.path);
  }

  lfsStatus(): ReturnType<ExtrasGateway['lfsStatus']> {
    return this.gateway.lfsStatus(this.path);
  }

  addWorktree(target: string, branch: string, createBranch: boolean): Promise<null> {
    return this.gateway.addWorktree(this.path, target, branch, createBranch);
  }

  async removeWorktree(worktree: WorktreeEntry): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Retirer ce worktree ?',
      message: `Le dossier « ${worktree.path} » sera supprimé. La branche « ${worktreeLabel(worktree)} » et ses commits sont conservés.`,
      action: 'Retirer le worktree'
    });
    if (!agreed) return false;
    try {
      await this.gateway.removeWorktree(this.path, worktree.path, false);
      return true;
    } catch (failure) {
      if (!failedWith(failure, 'worktreeDirty')) throw failure;
    }
    const forced = await this.gateway.confirmAction({
      title: 'Ce worktree contient des modifications',
      message: `Le dossier « ${worktree.path} » contient des modifications non validées ou des fichiers non suivis. Ils seront définitivement perdus.`,
      action: 'Tout supprimer'
    });
    if (!forced) return false;
    await this.gateway.removeWorktree(this.path, worktree.path, true);
    return true;
  }

  lfsTrack(pattern: string): Promise<null> {
    return this.gateway.lfsTrack(this.path, pattern);
  }

  async lfsUntrack(pattern: string): Promise<boolean> {
    const agreed = await this.gateway.confirmAction({
      title: 'Ne plus suivre ce motif ?',
      message: `Les prochains fichiers « ${pattern} » ne passeront plus par Git LFS. Ceux déjà enregistrés ne changent pas.`,
      action: 'Ne plus suivre'
    });
    if (!agreed) return false;
    await this.gateway.lfsUntrack(this.path, pattern);
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Working tree

/** The question asked before discarding these files (at least one). */
export function discardQuestion(files: readonly FileChange[]): ConfirmRequest {
  if (files.length === 1) {
    const [file] = files;
    return file.untracked
      ? {
          title: 'Supprimer ce fichier ?',
          message: `« ${file.path} » n’est pas suivi par Git : il sera supprimé définitivement.`,
          action: 'Supprimer le fichier'
        }
      : {
          title: 'Annuler ces modifications ?',
          message: `Les modifications non indexées de « ${file.path} » seront définitivement perdues.`,
          action: 'Annuler les modifications'
        };
  }
  const untracked = files.filter((file) => file.untracked).length;
  const tracked = files.length - untracked;
  const sentences: string[] = [];
  if (tracked > 0) sentences.push(`Les modifications non indexées de ${fileCount(tracked)} seront définitivement perdues.`);
  if (untracked === 1) sentences.push('Un fichier non suivi par Git sera supprimé définitivement.');
  else if (untracked > 1) sentences.push(`${formatNumber(untracked)} fichiers non suivis par Git seront supprimés définitivement.`);
  return {
    title: `Annuler les modifications de ${fileCount(files.length)} ?`,
    message: sentences.join(' '),
    action: 'Tout annuler'
  };
}

export interface DiffTarget {
  file: FileChange;
  side: DiffSide;
}

export class WorkingTreeActions {
  constructor(
    private readonly gateway: WorkingTreeGateway,
    readonly path: string
  ) {}

  read(): ReturnType<WorkingTreeGateway['workingChanges']> {
    return this.gateway.workingChanges(this.path);
  }

  diff(target: DiffTarget, full = false): ReturnType<WorkingTreeGateway['workingDiff']> {
    return this.gateway.workingDiff(this.path, { file: target.file, side: target.side }, full);
  }

  stageFile(file: FileChange): Promise<null> {
    return this.gateway.stage(this.path, { kind: 'paths', paths: stagingPaths(file) });
  }

  unstageFile(file: FileChange): Promise<null> {
    return this.gateway.unstage(this.path, { kind: 'paths', paths: stagingPaths(file) });
  }

  async stageFiles(files: readonly FileChange[]): Promise<void> {
    if (files.length === 0) return;
    await this.gateway.stage(this.path, { kind: 'paths', paths: files.flatMap(stagingPaths) });
  }

  async unstageFiles(files: readonly FileChange[]): Promise<void> {
    if (files.length === 0) return;
    await this.gateway.unstage(this.path, { kind: 'paths', paths: files.flatMap(stagingPaths) });
  }

  stageAll(): Promise<null> {
    return this.gateway.stage(this.path, { kind: 'all' });
  }

  unstageAll(): Promise<null> {
    return this.gateway.unstage(this.path, { kind: 'all' });
  }

  discardFile(file: FileChange): Promise<boolean> {
    return this.discardFiles([file]);
  }

  async discardFiles(files: readonly FileChange[]): Promise<boolean> {
    if (files.length === 0) return false;
    if (!(await this.gateway.confirmDiscard(discardQuestion(files)))) return false;
    const tracked = files.filter((file) => !file.untracked).map((file) => file.path);
    const untracked = files.filter((file) => file.untracked).map((file) => file.path);
    await this.gateway.discard(this.path, tracked, untracked);
    return true;
  }

  async applyToLines(file: FileChange, action: ApplyAction, lines: LineRefDto[], fingerprint: string): Promise<boolean> {
    if (action === 'discard') {
      const agreed = await this.gateway.confirmDiscard({
        title: `Annuler ${lineCount(lines.length)} ?`,
        message: `Ces modifications de « ${file.path} » seront définitivement perdues.`,
        action: 'Annuler les lignes'
      });
      if (!agreed) return false;
    }
    await this.gateway.applyLines(this.path, file.path, action, lines, fingerprint);
    return true;
  }

  commit(subject: string, body: string, amend: boolean): Promise<null> {
    return this.gateway.createCommit(this.path, subject, body, amend);
  }

  lastMessage(): Promise<string | null> {
    return this.gateway.lastCommitMessage(this.path);
  }
}

// ---------------------------------------------------------------------------------------------
// Workspace

export class WorkspaceActions {
  constructor(private readonly gateway: WorkspaceGateway) {}

  /** Null when the user chose no folder or declined to use a non-empty one. */
  async createRepository(): Promise<RepositorySummary | null> {
    const folder = await this.gateway.pickDirectory('Choisir le dossier du nouveau dépôt');
    if (folder === null) return null;
    try {
      return await this.gateway.createRepository(folder, false);
    } catch (failure) {
      if (!failedWith(failure, 'directoryNotEmpty')) throw failure;
    }
    if (!(await this.gateway.confirmNonEmptyFolder(folder))) return null;
    return this.gateway.createRepository(folder, true);
  }

  /** Null when the user chose no image. */
  async importIcon(): Promise<ImportedIcon | null> {
    const source = await this.gateway.pickImage('Choisir une image');
    if (source === null) return null;
    return this.gateway.importRepositoryIcon(source);
  }
}
