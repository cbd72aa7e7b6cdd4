// The working tree of one open repository: the two lists, the file whose diff is shown, the lines
// chosen in it, the files picked for a group action and the commit draft. One action or commit at
// a time; a second one asked meanwhile is dropped, not queued.

import type { WorkingTreeGateway } from '$lib/shell/gateways';
import { errorText, isCommandError } from '$lib/shell/errors';
import { CoalescingRunner } from '$lib/services/data';
import { WorkingTreeActions } from '$lib/services/actions';
import { DiffRows, selectedLinePositions } from '$lib/logic/diff';
import { splitMessage } from '$lib/logic/format';
import {
  changedFileCount,
  emptyPicked,
  emptyWorkingChanges,
  keepUnchanged,
  nextWorkingSelection,
  pickedChanges,
  pickOne,
  prunePicked,
  type CommitDraft,
  type PickedFiles,
  type WorkingSelection
} from '$lib/logic/working';
import type { ApplyAction, DiffSide, FileChange, WorkingChanges, WorkingDiff } from '$lib/logic/types';

/** What `lineSelection` holds while nothing is chosen; never changed. */
export const noLines: ReadonlySet<number> = new Set<number>();

/** The key of a shown diff: side, NUL, path. */
export function diffKey(side: DiffSide, path: string): string {
  return `${side}\0${path}`;
}

/** Same fingerprint when either answer has one; otherwise the same diff. */
function sameAnswer(a: WorkingDiff, b: WorkingDiff): boolean {
  if (a.fingerprint !== '' || b.fingerprint !== '') return a.fingerprint === b.fingerprint;
  return a.linesSelectable === b.linesSelectable && JSON.stringify(a.diff) === JSON.stringify(b.diff);
}

/** A diff read started beside a read of the lists, and what it asked. */
interface DiffReadAhead {
  request: string;
  answer: Promise<WorkingDiff>;
}

/** Everything of a selection that `working_diff` is asked with, but the full flag. */
function diffRequestOf({ file, side }: WorkingSelection): string {
  return JSON.stringify([side, file.path, file.oldPath ?? null, file.untracked]);
}

export class WorkingChangesStore {
  changes = $state.raw<WorkingChanges>(emptyWorkingChanges());
  loaded = $state(false);
  failure = $state<string | null>(null);
  needsIdentity = $state(false);
  selected = $state.raw<WorkingSelection | null>(null);
  picked = $state.raw<PickedFiles>(emptyPicked());
  diff = $state.raw<WorkingDiff | null>(null);
  shownKey = $state('');
  diffLoading = $state(false);
  diffFailure = $state<string | null>(null);
  lineSelection = $state.raw<ReadonlySet<number>>(noLines);
  busy = $state(false);
  committing = $state(false);
  commitCount = $state(0);
  subject = $state('');
  body = $state('');
  amend = $state(false);

  /** Changed files, a file both staged and unstaged once (unless a list was cut). */
  readonly count = $derived(changedFileCount(this.changes));
  /** The pick, or else the shown file alone. */
  readonly multiSelection = $derived.by((): PickedFiles => {
    if (this.picked.paths.size > 0) return this.picked;
    const selected = this.selected;
    return selected ? pickOne(selected.side, selected.file.path) : emptyPicked();
  });
  readonly pickedFiles = $derived(pickedChanges(this.multiSelection, this.changes));

  private active = false;
  private disposed = false;
  private readFailed = false;
  private reading = false;
  private noReadAhead = false;
  private diffRequest = 0;
  private amendRequest = 0;
  private draftBeforeAmend: { subject: string; body: string } | null = null;
  private readonly session: WorkingTreeActions;
  private readonly reader: CoalescingRunner;

  constructor(
    gateway: WorkingTreeGateway,
    readonly path: string,
    draft: CommitDraft,
    selection: WorkingSelection | null,
    private readonly onChanged: () => void
  ) {
    this.session = new WorkingTreeActions(gateway, path);
    this.reader = new CoalescingRunner(() => this.read());
    this.subject = draft.subject;
    this.body = draft.body;
    this.amend = draft.amend;
    this.selected = selection;
  }

  get draft(): CommitDraft {
    return { subject: this.subject, body: this.body, amend: this.amend };
  }

  get isActive(): boolean {
    return this.active;
  }

  /** Switching to active reads the lists (and shows a diff), unless a read under way will. */
  setActive(active: boolean): Promise<void> {
    const starting = active && !this.active;
    this.active = active;
    return starting && !this.reading ? this.refresh() : Promise.resolve();
  }

  /** Reads the lists again; calls during a read cause one more read, not one each. */
  refresh(): Promise<void> {
    return this.reader.run();
  }

  dispose(): void {
    this.disposed = true;
    this.reader.stop();
    this.diffRequest += 1;
    this.amendRequest += 1;
  }

  selectFile(file: FileChange, side: DiffSide, full = false): Promise<void> {
    return this.show({ file, side }, full, false);
  }

  setLineSelection(selection: ReadonlySet<number>): void {
    this.lineSelection = selection.size === 0 ? noLines : selection;
  }

  pick(picked: PickedFiles): void {
    this.picked = picked;
  }

  clearPicked(): void {
    if (this.picked.paths.size > 0 || this.picked.anchor !== null) this.picked = emptyPicked();
  }

  dismissFailure(): void {
    this.failure = null;
    this.needsIdentity = false;
  }

  stageFile(file: FileChange): Promise<void> {
    return this.act(() => this.session.stageFile(file));
  }

  unstageFile(file: FileChange): Promise<void> {
    return this.act(() => this.session.unstageFile(file));
  }

  stageFiles(files: readonly FileChange[]): Promise<void> {
    return this.act(() => this.session.stageFiles(files));
  }

  unstageFiles(files: readonly FileChange[]): Promise<void> {
    return this.act(() => this.session.unstageFiles(files));
  }

  stageAll(): Promise<void> {
    return this.act(() => this.session.stageAll());
  }

  unstageAll(): Promise<void> {
    return this.act(() => this.session.unstageAll());
  }

  discardFile(file: FileChange): Promise<void> {
    return this.act(() => this.session.discardFile(file));
  }

  discardFiles(files: readonly FileChange[]): Promise<void> {
    return this.act(() => this.session.discardFiles(files));
  }

  /** Stages, unstages or discards the chosen lines of the shown diff, with its fingerprint. */
  applyToLines(action: ApplyAction): Promise<void> {
    const selected = this.selected;
    const shown = this.diff;
    if (!selected || !shown || shown.diff.kind !== 'text') return Promise.resolve();
    const positions = selectedLinePositions(new DiffRows(shown.diff.hunks), this.lineSelection);
    if (positions.length === 0) return Promise.resolve();
    return this.act(() => this.session.applyToLines(selected.file, action, positions, shown.fingerprint), true);
  }

  async setAmend(amend: boolean): Promise<void> {
    const request = ++this.amendRequest;
    this.amend = amend;
    this.failure = null;
    if (!amend) {
      if (this.draftBeforeAmend) {
        this.subject = this.draftBeforeAmend.subject;
        this.body = this.draftBeforeAmend.body;
        this.draftBeforeAmend = null;
      }
      return;
    }
    this.draftBeforeAmend ??= { subject: this.subject, body: this.body };
    let message: string | null;
    try {
      message = await this.session.lastMessage();
    } catch (failure) {
      if (this.disposed || request !== this.amendRequest) return;
      this.amend = false;
      this.draftBeforeAmend = null;
      this.failure = errorText(failure);
      return;
    }
    if (this.disposed || request !== this.amendRequest || !this.amend) return;
    if (message === null) {
      this.amend = false;
      this.draftBeforeAmend = null;
      return;
    }
    const split = splitMessage(message);
    this.subject = split.subject;
    this.body = split.body;
  }

  async commit(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.committing = true;
    this.failure = null;
    this.needsIdentity = false;
    try {
      await this.session.commit(this.subject, this.body, this.amend);
      if (!this.disposed) {
        this.subject = '';
        this.body = '';
        this.amend = false;
        this.amendRequest += 1;
        this.draftBeforeAmend = null;
        this.commitCount += 1;
        await this.refresh();
        this.onChanged();
      }
    } catch (failure) {
      if (!this.disposed) {
        this.needsIdentity = isCommandError(failure) && failure.code === 'missingIdentity';
        this.failure = errorText(failure);
      }
    } finally {
      this.busy = false;
      this.committing = false;
    }
  }

  /** Every file and line action: one at a time, the lists read again whatever the outcome. */
  private async act(action: () => Promise<unknown>, keepsShownFile = false): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.failure = null;
    this.needsIdentity = false;
    try {
      // A refused confirmation resolves false: not a failure.
      await action();
    } catch (failure) {
      if (!this.disposed) this.failure = errorText(failure);
    }
    try {
      if (!this.disposed) {
        // A file action mostly takes the shown file out of its list: no diff read ahead for it.
        if (!keepsShownFile) this.noReadAhead = true;
        await this.refresh();
        this.onChanged();
      }
    } finally {
      this.busy = false;
    }
  }

  private async read(): Promise<void> {
    this.reading = true;
    try {
      await this.readOnce();
    } finally {
      this.reading = false;
    }
  }

  private async readOnce(): Promise<void> {
    const previous = this.changes;
    const lists = this.session.read();
    // The shown file usually stays shown after a read: its diff is read beside the lists rather
    // than after them, and used only when the read keeps that very request.
    const ahead = this.active && this.selected && !this.noReadAhead ? this.readAhead(this.selected) : null;
    this.noReadAhead = false;
    let next: WorkingChanges;
    try {
      next = keepUnchanged(previous, await lists);
    } catch (failure) {
      if (this.disposed) return;
      this.loaded = true;
      this.readFailed = true;
      this.failure = errorText(failure);
      return;
    }
    if (this.disposed) return;
    this.changes = next;
    this.picked = prunePicked(this.picked, next);
    this.loaded = true;
    if (this.readFailed) {
      this.readFailed = false;
      this.failure = null;
    }
    if (!this.active) return;
    const selection = nextWorkingSelection(previous, next, this.selected);
    if (selection) {
      await this.show(selection, false, true, ahead);
      return;
    }
    this.diffRequest += 1;
    this.selected = null;
    this.diff = null;
    this.shownKey = '';
    this.diffLoading = false;
    this.diffFailure = null;
    this.lineSelection = noLines;
  }

  private readAhead(selection: WorkingSelection): DiffReadAhead {
    const answer = this.session.diff(selection, false);
    // Not awaited when the read moves the selection elsewhere.
    answer.catch(() => {});
    return { request: diffRequestOf(selection), answer };
  }

  /** A refresh of the shown file keeps its editor and chosen lines when nothing changed. */
  private async show(selection: WorkingSelection, full: boolean, refresh: boolean, ahead: DiffReadAhead | null = null): Promise<void> {
    const request = ++this.diffRequest;
    const key = diffKey(selection.side, selection.file.path);
    const same = key === this.shownKey;
    this.selected = selection;
    if (!(refresh && same)) {
      this.diffLoading = true;
      this.lineSelection = noLines;
    }
    let answer: WorkingDiff;
    try {
      answer =
        refresh && ahead && ahead.request === diffRequestOf(selection)
          ? await ahead.answer
          : await this.session.diff(selection, refresh ? false : full);
    } catch (failure) {
      if (this.disposed || request !== this.diffRequest) return;
      this.diff = null;
      this.shownKey = key;
      this.lineSelection = noLines;
      this.diffLoading = false;
      this.diffFailure = errorText(failure);
      return;
    }
    if (this.disposed || request !== this.diffRequest) return;
    this.diffFailure = null;
    this.diffLoading = false;
    const shown = this.diff;
    if (same && shown && refresh && answer.diff.kind === 'tooLarge') return;
    if (same && shown && sameAnswer(shown, answer)) return;
    this.diff = answer;
    this.shownKey = key;
    this.lineSelection = noLines;
  }
}
