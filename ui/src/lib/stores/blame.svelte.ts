// The blame shown by the bottom panels: of the working copy (never cached) or of a file in a
// commit (cached). Fast switching never shows an older file's blame over a newer one's.

import { CommitInspector } from '$lib/services/data';
import type { CommitGateway } from '$lib/shell/gateways';
import { errorText } from '$lib/shell/errors';
import type { FileBlame } from '$lib/logic/types';

export class BlameStore {
  blame = $state.raw<FileBlame | null>(null);
  loading = $state(false);
  failure = $state<string | null>(null);

  private readonly inspector: CommitInspector;
  private request = 0;

  constructor(gateway: CommitGateway, path: string) {
    this.inspector = new CommitInspector(gateway, path);
  }

  async show(commit: string | null, file: string): Promise<void> {
    const number = ++this.request;
    this.loading = true;
    this.failure = null;
    try {
      const blame = await this.inspector.fileBlame(commit, file);
      if (number !== this.request) return;
      this.blame = blame;
    } catch (failure) {
      if (number !== this.request) return;
      this.blame = null;
      this.failure = errorText(failure);
    }
    this.loading = false;
  }

  dispose(): void {
    this.request += 1;
  }
}
