// The commit search of one repository: the back end matches, the store counts, marks and steps.

import type { GraphGateway } from '$lib/shell/gateways';
import { stepIndex } from '$lib/logic/matching';
import { formatNumber } from '$lib/logic/text';
import type { GraphModeDto } from '$lib/logic/types';

/** A typing burst sends one request, this long after its last key. */
export const searchDebounce = 120;

const noMatches: ReadonlySet<number> = new Set();

export class CommitSearch {
  query = $state('');
  rows = $state.raw<number[]>([]);
  matches = $state.raw<ReadonlySet<number>>(noMatches);
  total = $state(0);
  position = $state(-1);
  searched = $state(false);

  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly gateway: GraphGateway,
    private readonly path: string,
    private mode: GraphModeDto,
    private readonly onjump: (row: number) => void
  ) {}

  get label(): string {
    if (!this.searched) return '';
    if (this.total === 0) return 'Aucun';
    return `${formatNumber(this.position + 1)}/${formatNumber(this.total)}`;
  }

  setQuery(text: string): void {
    this.query = text;
    this.searched = false;
    this.cancelTimer();
    if (text.trim() === '') {
      this.reset();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(true);
    }, searchDebounce);
  }

  setMode(mode: GraphModeDto): void {
    this.mode = mode;
    if (this.query.trim() !== '') void this.run(true);
  }

  refresh(): void {
    if (this.query.trim() !== '') void this.run(false);
  }

  next(): void {
    this.step(1);
  }

  previous(): void {
    this.step(-1);
  }

  clear(): void {
    this.query = '';
    this.cancelTimer();
    this.reset();
  }

  dispose(): void {
    this.cancelTimer();
    this.sequence += 1;
  }

  private step(direction: number): void {
    const position = stepIndex(this.position, direction, this.rows.length);
    if (position < 0 || this.rows.length === 0) return;
    this.position = position;
    this.onjump(this.rows[position]);
  }

  private async run(jump: boolean): Promise<void> {
    const number = ++this.sequence;
    let answer;
    try {
      answer = await this.gateway.searchCommits(this.path, this.mode, this.query);
    } catch {
      return;
    }
    if (number !== this.sequence) return;
    this.rows = answer.rows;
    this.matches = new Set(answer.rows);
    this.total = answer.total;
    this.searched = true;
    if (jump || this.position >= answer.rows.length || this.position < 0) {
      this.position = answer.rows.length > 0 ? 0 : -1;
    }
    if (jump && answer.rows.length > 0) this.onjump(answer.rows[0]);
  }

  private reset(): void {
    this.sequence += 1;
    this.rows = [];
    this.matches = noMatches;
    this.total = 0;
    this.position = -1;
    this.searched = false;
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
