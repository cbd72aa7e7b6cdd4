// The last notices about finished pipelines and pull-request builds: shown as desktop
// notifications when they arrive, listed in the bell's panel, kept in local storage.

import type { Notifier } from '$lib/shell/gateways';
import { addNotice, validNotices, type Notice } from '$lib/logic/watcher';

export const noticeStorageKey = 'wrenlock.notifications';

/** The notice last opened, until the repository view has acted on it. */
export interface NoticeFocus {
  path: string;
  kind: Notice['kind'];
  target: string;
}

/** What the centre needs of the page's local storage. */
export type NoticeStorage = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): NoticeStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // A page whose storage is refused still lists what arrives.
    return null;
  }
}

function readNotices(storage: NoticeStorage | null): Notice[] {
  try {
    const text = storage?.getItem(noticeStorageKey) ?? null;
    return text === null ? [] : validNotices(JSON.parse(text));
  } catch {
    return [];
  }
}

export class NotificationCentre {
  notices = $state.raw<Notice[]>([]);
  focus = $state<NoticeFocus | null>(null);
  refused = $state(false);

  constructor(
    private readonly notifier: Notifier,
    private readonly storage: NoticeStorage | null = pageStorage()
  ) {
    this.notices = readNotices(storage);
  }

  get unread(): number {
    return this.notices.reduce((count, notice) => count + (notice.read ? 0 : 1), 0);
  }

  async receive(notice: Notice): Promise<void> {
    this.save(addNotice(this.notices, notice));
    try {
      this.refused = !(await this.notifier.send(notice.title, notice.detail));
    } catch {
      this.refused = true;
    }
  }

  markAllRead(): void {
    if (this.unread === 0) return;
    this.save(this.notices.map((notice) => (notice.read ? notice : { ...notice, read: true })));
  }

  open(notice: Notice): void {
    this.save(this.notices.map((listed) => (listed.id === notice.id ? { ...listed, read: true } : listed)));
    this.focus = { path: notice.path, kind: notice.kind, target: notice.target };
  }

  async sendTest(): Promise<void> {
    try {
      this.refused = !(await this.notifier.send(
        'Wrenlock',
        'Les notifications fonctionnent : vous serez prévenu à la fin des pipelines.'
      ));
    } catch {
      this.refused = true;
    }
  }

  private save(notices: Notice[]): void {
    this.notices = notices;
    try {
      this.storage?.setItem(noticeStorageKey, JSON.stringify(notices));
    } catch {
      // Storage full or unavailable: the list in memory still holds.
    }
  }
}
