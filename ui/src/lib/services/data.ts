// The small data services the per-repository stores and the forge watcher keep their data on.
// Everything runs on the page's single event loop; "at once" means a second call while the
// answer to an earlier one is still outstanding.

import type { CommitGateway, GraphGateway } from '$lib/shell/gateways';
import type { CommitDetails, FileBlame, FileChange, FileDiff, GraphModeDto, GraphRow, GraphSummary } from '$lib/logic/types';

/** Folds refresh requests: any number asked during one run cause exactly one further run. */
export class CoalescingRunner {
  private running: Promise<void> | null = null;
  private again = false;
  private stopped = false;

  constructor(private readonly task: () => Promise<unknown>) {}

  run(): Promise<void> {
    this.again = true;
    if (this.stopped && !this.running) return Promise.resolve();
    if (!this.running) {
      const loop = async () => {
        try {
          while (this.again && !this.stopped) {
            this.again = false;
            await this.task();
          }
        } finally {
          this.running = null;
        }
      };
      this.running = loop();
    }
    return this.running;
  }

  /** No run starts after the one in progress, ever again. */
  stop(): void {
    this.stopped = true;
  }
}

/** A least-recently-used cache of pending or settled answers; a failed answer is forgotten. */
export class PromiseCache<T> {
  private readonly entries = new Map<string, Promise<T>>();

  constructor(private readonly capacity: number) {}

  get(key: string, request: () => Promise<T>): Promise<T> {
    const held = this.entries.get(key);
    if (held) {
      this.entries.delete(key);
      this.entries.set(key, held);
      return held;
    }
    const promise = request();
    this.entries.set(key, promise);
    promise.catch(() => {
      if (this.entries.get(key) === promise) this.entries.delete(key);
    });
    while (this.entries.size > this.capacity) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
    return promise;
  }
}

/** Commit details, commit file diffs and blames of one repository. Commits never change, so
 * nothing is ever invalidated. */
export class CommitInspector {
  private readonly details = new PromiseCache<CommitDetails>(200);
  private readonly diffs = new PromiseCache<FileDiff>(50);
  private readonly blames = new PromiseCache<FileBlame>(50);

  constructor(
    private readonly commitGateway: CommitGateway,
    readonly path: string
  ) {}

  commitDetails(commit: string): Promise<CommitDetails> {
    return this.details.get(commit, () => this.commitGateway.commitDetails(this.path, commit));
  }

  fileDiff(commit: string, file: Pick<FileChange, 'path' | 'oldPath'>, full = false): Promise<FileDiff> {
    const key = `${commit}\0${file.path}\0${full}`;
    return this.diffs.get(key, () =>
      this.commitGateway.fileDiff(this.path, commit, { path: file.path, oldPath: file.oldPath }, full)
    );
  }

  /** A null commit is the working copy, which changes: asked every time. */
  fileBlame(commit: string | null, file: string): Promise<FileBlame> {
    if (commit === null) return this.commitGateway.fileBlame(this.path, null, file);
    return this.blames.get(`${commit}\0${file}`, () => this.commitGateway.fileBlame(this.path, commit, file));
  }
}

/** The page cache of one graph (repository and mode). Pages survive a new `open` as long as the
 * references' fingerprint (`version`) stays the same. */
export class GraphPages {
  summary: GraphSummary | null = null;
  private readonly pages = new Map<number, GraphRow[]>();
  private readonly loading = new Set<number>();
  private generation = 0;

  constructor(
    private readonly graphGateway: GraphGateway,
    readonly path: string,
    readonly mode: GraphModeDto,
    private readonly onChange: () => void,
    private readonly onFailure: (error: unknown) => void,
    readonly pageSize = 128,
    readonly maxPages = 64
  ) {}

  /**
   * Reads the summary. `beside` names the version the graph was last opened at and the row the
   * view will show first: that row's page is asked at once, beside the open, and kept only when
   * the open finds the same version (the back end answers pages from the graph it built last).
   */
  async open(beside: { version: string; row: number } | null = null): Promise<GraphSummary> {
    const page = beside && !this.summary ? Math.floor(Math.max(0, beside.row) / this.pageSize) : null;
    const early =
      page === null
        ? null
        : this.graphGateway.graphRows(this.path, this.mode, page * this.pageSize, this.pageSize).catch(() => null);
    const answer = await this.graphGateway.openGraph(this.path, this.mode);
    if (!this.summary || this.summary.version !== answer.version) {
      this.generation += 1;
      this.pages.clear();
      this.loading.clear();
    }
    this.summary = answer;
    if (early && page !== null && beside?.version === answer.version && !this.pages.has(page)) {
      const generation = this.generation;
      this.loading.add(page);
      void early.then((rows) => {
        if (generation !== this.generation) return;
        this.loading.delete(page);
        // A failed early read is asked again by the next ensure.
        if (rows) this.pages.set(page, rows);
        this.onChange();
      });
    }
    this.onChange();
    return answer;
  }

  row(index: number): GraphRow | undefined {
    const page = this.pages.get(Math.floor(index / this.pageSize));
    return page?.[index % this.pageSize];
  }

  ensure(first: number, end: number): void {
    if (end <= first) return;
    const last = Math.floor((end - 1) / this.pageSize);
    for (let page = Math.floor(first / this.pageSize); page <= last; page++) {
      const rows = this.pages.get(page);
      if (rows) {
        this.pages.delete(page);
        this.pages.set(page, rows);
      } else if (!this.loading.has(page)) {
        this.load(page);
      }
    }
  }

  private load(page: number): void {
    const generation = this.generation;
    this.loading.add(page);
    this.graphGateway.graphRows(this.path, this.mode, page * this.pageSize, this.pageSize).then(
      (rows) => {
        if (generation !== this.generation) return;
        this.loading.delete(page);
        this.pages.delete(page);
        this.pages.set(page, rows);
        while (this.pages.size > this.maxPages) {
          this.pages.delete(this.pages.keys().next().value as number);
        }
        this.onChange();
      },
      (error: unknown) => {
        if (generation !== this.generation) return;
        this.loading.delete(page);
        this.onFailure(error);
      }
    );
  }
}

/** Runs a task, then waits what `delay` says after each run (nothing: no next run). */
export class Poller {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private active = false;
  private paused = false;
  private generation = 0;
  private running: number | null = null;

  constructor(
    private readonly task: () => Promise<unknown>,
    private readonly delay: () => number | null | undefined
  ) {}

  start(runAtOnce = true): void {
    this.active = true;
    if (runAtOnce) void this.runNow();
    else this.schedule();
  }

  stop(): void {
    this.active = false;
    this.generation += 1;
    this.cancel();
  }

  pause(): void {
    this.paused = true;
    this.cancel();
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    void this.runNow();
  }

  async runNow(): Promise<void> {
    this.cancel();
    if (!this.active || this.paused) return;
    const generation = this.generation;
    // The run in progress schedules the next one.
    if (this.running === generation) return;
    this.running = generation;
    try {
      await this.task();
    } catch {
      // The task reports its own failures through its store.
    }
    if (this.running === generation) this.running = null;
    if (this.generation === generation) this.schedule();
  }

  private schedule(): void {
    this.cancel();
    if (!this.active || this.paused) return;
    const wait = this.delay();
    if (typeof wait === 'number') this.timer = setTimeout(() => void this.runNow(), wait);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** The back-off of one forge: 2, 4, 8 minutes after successive refusals, then 15. */
export class Backoff {
  private wait = 0;

  refused(): void {
    this.wait = this.wait === 0 ? 120_000 : Math.min(this.wait * 2, 900_000);
  }

  succeeded(): void {
    this.wait = 0;
  }

  delay(base: number): number {
    return Math.max(base, this.wait);
  }
}

/** A map whose entries expire `lifetime` milliseconds after they were stored. */
export class ExpiringCache<T> {
  private readonly entries = new Map<string, { value: T; storedAt: number }>();

  constructor(
    private readonly lifetime: number,
    private readonly now: () => number = Date.now
  ) {}

  get(key: string): T | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    if (this.now() - entry.storedAt >= this.lifetime) {
      this.entries.delete(key);
      return undefined;
    }
    return entry.value;
  }

  set(key: string, value: T): void {
    this.entries.set(key, { value, storedAt: this.now() });
  }

  clear(): void {
    this.entries.clear();
  }
}
