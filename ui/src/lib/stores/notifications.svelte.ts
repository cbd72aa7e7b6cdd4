// The last notices about finished pipelines and pull-request builds: shown as desktop
// notifications when they arrive, listed in the bell's panel, kept in local storage. The centre
// also holds the forge watcher and the pull requests the user asked to watch.

import type { Notifier, ReferenceGateway } from '$lib/shell/gateways';
import { addNotice, pullRequestWatchKey, validNotices, type Notice } from '$lib/logic/watcher';
import { forges } from '$lib/logic/forge';
import type { ForgeKind, ForgeLink, ForgeSettingsSummary, NotificationSettingsDto, RepositorySummary } from '$lib/logic/types';
import type { Backoff } from '$lib/services/data';
import { ForgeWatcher, type ForgeCaches, type WatcherGateway, type WatchTarget } from '$lib/services/forgeWatcher';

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

/** What the root knows of what to watch; recomputed whenever one of its inputs changes. */
export interface WatchContext {
  settings: NotificationSettingsDto;
  me: Record<ForgeKind, string | null>;
  /** Per forge: an account is connected and the workspace is loaded. */
  connected: Record<ForgeKind, boolean>;
  targets: WatchTarget[];
}

/** The forge side the watcher reads through, shared with the repository views' panels. */
export interface ForgeWatching {
  atlassianGateway: WatcherGateway;
  referenceGateway: Pick<ReferenceGateway, 'repositoryRefs'>;
  backoffs: Readonly<Record<ForgeKind, Backoff>>;
  caches: ForgeCaches;
  now?: () => number;
}

export class NotificationCentre {
  notices = $state.raw<Notice[]>([]);
  focus = $state<NoticeFocus | null>(null);
  refused = $state(false);
  /** The pull requests the user asked to watch, by "{key}#{id}"; in memory only. */
  watched = $state.raw<ReadonlyMap<string, WatchTarget>>(new Map());

  private readonly watcher: ForgeWatcher | null;
  private context: WatchContext | null = null;

  constructor(
    private readonly notifier: Notifier,
    forge: ForgeWatching | null = null,
    private readonly storage: NoticeStorage | null = pageStorage()
  ) {
    this.notices = readNotices(storage);
    this.watcher =
      forge &&
      new ForgeWatcher(
        forge.atlassianGateway,
        {
          notify: (notice) => void this.receive(notice),
          watchedFinished: (key) => {
            const next = new Map(this.watched);
            next.delete(key);
            this.watched = next;
            this.applyPlan();
          },
          myBranches: async (path) => {
            const refs = await forge.referenceGateway.repositoryRefs(path);
            return new Set(refs.local.filter((branch) => branch.upstream !== null).map((branch) => branch.name));
          }
        },
        forge.backoffs,
        forge.caches,
        forge.now
      );
  }

  isWatched(link: Pick<ForgeLink, 'forge' | 'workspace' | 'slug'>, id: number): boolean {
    return this.watched.has(pullRequestWatchKey(link, id));
  }

  toggleWatch(target: WatchTarget, id: number): void {
    const key = pullRequestWatchKey(target.link, id);
    const next = new Map(this.watched);
    if (next.has(key)) next.delete(key);
    else next.set(key, target);
    this.watched = next;
    this.applyPlan();
  }

  update(context: WatchContext): void {
    this.context = context;
    this.applyPlan();
  }

  stop(): void {
    this.watcher?.stop();
  }

  /** The repository paths the watcher follows now. */
  get watching(): string[] {
    return this.watcher?.watching ?? [];
  }

  /** Watched pull requests of a disconnected forge wait, kept, until it is connected again. */
  private applyPlan(): void {
    const context = this.context;
    if (!context || !this.watcher) return;
    const kept = [...this.watched].filter(([, target]) => context.connected[target.link.forge]);
    this.watcher.update({
      settings: context.settings,
      me: context.me,
      targets: [
        ...context.targets.filter((target) => context.connected[target.link.forge]),
        ...kept.map(([, target]) => target)
      ],
      watched: kept.map(([key]) => key)
    });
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

/** The root's inputs to the watch context. */
export interface WatchInputs {
  settings: NotificationSettingsDto;
  repositories: readonly RepositorySummary[];
  tabs: readonly string[];
  accounts: ForgeSettingsSummary;
  /** The workspace is loaded: before that no forge counts as connected. */
  ready: boolean;
}

/** Every linked repository of the workspace with `allRepositories`, else the linked open tabs. */
export function watchContext({ settings, repositories, tabs, accounts, ready }: WatchInputs): WatchContext {
  const byPath = new Map(repositories.map((repository) => [repository.path, repository]));
  const chosen = settings.allRepositories
    ? repositories
    : tabs.flatMap((tab) => {
        const repository = byPath.get(tab);
        return repository ? [repository] : [];
      });
  const targets = chosen.flatMap((repository) =>
    repository.forge ? [{ path: repository.path, name: repository.name, link: repository.forge }] : []
  );
  const me = Object.fromEntries(forges.map((forge) => [forge, accounts[forge]?.displayName ?? null]));
  const connected = Object.fromEntries(forges.map((forge) => [forge, ready && accounts[forge] !== null]));
  return {
    settings,
    me: me as WatchContext['me'],
    connected: connected as WatchContext['connected'],
    targets
  };
}
