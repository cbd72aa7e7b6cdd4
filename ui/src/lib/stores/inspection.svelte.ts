// What the repository view shows of the selected commit: its row, its details and one of its
// files with that file's diff. Only the newest answer of each kind counts.

import { CommitInspector } from '$lib/services/data';
import type { CommitGateway } from '$lib/shell/gateways';
import { errorText } from '$lib/shell/errors';
import type { CommitDetails, CommitFile, FileDiff, GraphRow } from '$lib/logic/types';

/** How long a selection must stay before its commit is read. */
export const selectionSettle = 70;

export class CommitInspectionStore {
  row = $state.raw<GraphRow | null>(null);
  details = $state.raw<CommitDetails | null>(null);
  detailsLoading = $state(false);
  detailsFailure = $state<string | null>(null);
  file = $state.raw<CommitFile | null>(null);
  diff = $state.raw<FileDiff | null>(null);
  diffLoading = $state(false);
  diffFailure = $state<string | null>(null);

  private readonly inspector: CommitInspector;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private selection = 0;
  private diffRequest = 0;
  /** The commit last asked for, with or without a row. */
  private asked: string | null = null;

  constructor(gateway: CommitGateway, path: string) {
    this.inspector = new CommitInspector(gateway, path);
  }

  select(row: GraphRow): void {
    const previous = this.row;
    this.row = row;
    if (previous?.id === row.id && this.asked === row.id) return;
    const number = ++this.selection;
    this.asked = row.id;
    this.detailsLoading = true;
    this.detailsFailure = null;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.load(row.id, number);
    }, selectionSettle);
  }

  selectCommit(id: string): void {
    this.row = null;
    const number = ++this.selection;
    this.asked = id;
    this.cancelTimer();
    void this.load(id, number);
  }

  /** Reads again the commit last asked for, a stash's too. */
  retry(): void {
    if (this.asked === null) return;
    const number = ++this.selection;
    this.cancelTimer();
    void this.load(this.asked, number);
  }

  async selectFile(file: CommitFile, full = false): Promise<void> {
    const details = this.details;
    if (!details) return;
    const number = ++this.diffRequest;
    this.file = file;
    this.diffLoading = true;
    this.diffFailure = null;
    try {
      const diff = await this.inspector.fileDiff(details.id, file, full);
      if (number !== this.diffRequest) return;
      this.diff = diff;
    } catch (failure) {
      if (number !== this.diffRequest) return;
      this.diff = null;
      this.diffFailure = errorText(failure);
    }
    this.diffLoading = false;
  }

  dispose(): void {
    this.cancelTimer();
    this.selection += 1;
    this.diffRequest += 1;
  }

  private async load(id: string, number: number): Promise<void> {
    this.detailsLoading = true;
    this.detailsFailure = null;
    try {
      const details = await this.inspector.commitDetails(id);
      if (number !== this.selection) return;
      this.details = details;
      this.detailsLoading = false;
      if (details.files.length > 0) void this.selectFile(details.files[0]);
      else this.clearFile();
    } catch (failure) {
      if (number !== this.selection) return;
      this.details = null;
      this.detailsLoading = false;
      this.detailsFailure = errorText(failure);
      this.clearFile();
    }
  }

  private clearFile(): void {
    this.diffRequest += 1;
    this.file = null;
    this.diff = null;
    this.diffLoading = false;
    this.diffFailure = null;
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
