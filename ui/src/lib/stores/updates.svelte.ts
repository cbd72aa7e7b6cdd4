// Whether a newer version exists, and its download, installation and restart.

import type { UpdateGateway, UpdateInfo } from '$lib/shell/gateways';
import { progressPercent } from '$lib/logic/format';

export type UpdateStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'available'; update: UpdateInfo }
  | { kind: 'downloading'; update: UpdateInfo; percent: number | null }
  | { kind: 'restarting'; update: UpdateInfo }
  | { kind: 'failed'; message: string; update: UpdateInfo | null };

/** The French end of "L’installation a échoué : …" for a failure of the updater. */
export function updateFailureText(failure: unknown): string {
  const message =
    typeof failure === 'string'
      ? failure
      : failure instanceof Error
        ? failure.message
        : typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string'
          ? (failure as { message: string }).message
          : '';
  const lower = message.toLowerCase();
  if (lower.includes('signature')) return 'la signature de cette mise à jour n’est pas valide, elle n’a donc pas été installée.';
  if (['mount point', 'read-only', 'permission denied', 'not permitted'].some((word) => lower.includes(word))) {
    return 'Wrenlock ne peut pas se remplacer à cet emplacement. Sur macOS, déplacez-le dans le dossier Applications, puis réessayez.';
  }
  return 'vérifiez votre connexion, puis réessayez.';
}

/** Wait after start-up before the automatic search. */
const startupDelay = 4000;

export class UpdateStore {
  supported = $state(false);
  status = $state.raw<UpdateStatus>({ kind: 'idle' });
  dismissed = $state(false);

  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly updateGateway: UpdateGateway) {}

  /** Shown as a card: always while installing, otherwise an update not postponed. */
  get announced(): boolean {
    const status = this.status;
    if (status.kind === 'downloading' || status.kind === 'restarting') return true;
    if (this.dismissed) return false;
    return status.kind === 'available' || (status.kind === 'failed' && status.update !== null);
  }

  async start(automaticUpdates: boolean): Promise<void> {
    try {
      this.supported = (await this.updateGateway.supported()) === true;
    } catch {
      return;
    }
    if (this.supported && automaticUpdates) {
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.search(true);
      }, startupDelay);
    }
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  check(): Promise<void> {
    this.dismissed = false;
    return this.search(false);
  }

  dismiss(): void {
    this.dismissed = true;
  }

  async install(): Promise<void> {
    const status = this.status;
    const update = status.kind === 'available' || status.kind === 'failed' ? status.update : null;
    if (!update) return;
    this.status = { kind: 'downloading', update, percent: null };
    try {
      await this.updateGateway.install(
        (received, total) => {
          if (this.status.kind === 'downloading') this.status = { kind: 'downloading', update, percent: progressPercent(received, total) };
        },
        () => {
          this.status = { kind: 'restarting', update };
        }
      );
    } catch (failure) {
      this.status = { kind: 'failed', message: updateFailureText(failure), update };
    }
  }

  private async search(quiet: boolean): Promise<void> {
    const kind = this.status.kind;
    if (kind === 'checking' || kind === 'downloading' || kind === 'restarting') return;
    this.stop();
    this.status = { kind: 'checking' };
    try {
      const update = await this.updateGateway.check();
      this.status = update ? { kind: 'available', update } : { kind: 'upToDate' };
    } catch (failure) {
      this.status = quiet ? { kind: 'idle' } : { kind: 'failed', message: updateFailureText(failure), update: null };
    }
  }
}
