// The state every view of the main window shares: git, the repositories, the tabs, what the
// window shows, the settings of workspace.json, the failure banner and the per-repository
// memories of the views.

import { SvelteMap } from 'svelte/reactivity';
import type { WorkspaceGateway } from '$lib/shell/gateways';
import { errorText, isCommandError } from '$lib/shell/errors';
import { WorkspaceActions } from '$lib/services/actions';
import { isChangesGrouping } from '$lib/logic/changes';
import { closeTab, defaultNotificationSettings, openTab, repositoryView, withAppearance, type View } from '$lib/logic/views';
import { emptyCommitDraft, type CommitDraft, type WorkingSelection } from '$lib/logic/working';
import type {
  ChangesGrouping,
  ForgeKind,
  GitVersion,
  GraphModeDto,
  GraphRow,
  IconChoiceDto,
  ImportedIcon,
  NotificationSettingsDto,
  RepositorySummary,
  StoredPanels,
  Theme
} from '$lib/logic/types';

/** Where a clone asked for outside the home screen starts: an address, or a forge's list. */
export type CloneSource = 'address' | ForgeKind;

/** Brings a repository tab back as it was left; kept for the life of the page. */
export interface GraphViewMemory {
  mode: GraphModeDto;
  /** The scroll position of the history table. */
  top: number;
  selectedId: string | null;
  /** The row of the selected commit, as the history table last gave it. */
  selectedRow: GraphRow | null;
  changesSelected: boolean;
  workingSelection: WorkingSelection | null;
  draft: CommitDraft;
  /** Open or closed sidebar sections, by section id. */
  sections: Record<string, boolean>;
  /** The graph's version when last opened, so that the next open can ask its first page at once. */
  graphVersion: string | null;
}

export type StartupStage = 'git' | 'workspace';

export function defaultPanels(): StoredPanels {
  return { right: true, bottom: true, rightWidth: 320, bottomHeight: 300, leftWidth: 232 };
}

export class WorkspaceStore {
  git = $state<GitVersion | null>(null);
  // Replaced whole on every change, never edited in place: no deep proxy, whose reads cost
  // the home search and the quick open a tracked read per field of every repository.
  repositories = $state.raw<RepositorySummary[]>([]);
  tabs = $state<string[]>([]);
  view = $state<View>({ kind: 'home' });
  theme = $state<Theme>('system');
  automaticUpdates = $state(true);
  changesGrouping = $state<ChangesGrouping>('list');
  notifications = $state<NotificationSettingsDto>(defaultNotificationSettings());
  panels = $state<StoredPanels>(defaultPanels());
  untrustedFolder = $state<string | null>(null);
  ready = $state(false);
  busy = $state(false);
  refreshCount = $state(0);
  fileChangeCount = $state(0);
  pendingClone = $state<CloneSource | null>(null);
  settingsSection = $state<string | null>(null);
  customizing = $state<string | null>(null);

  #failure = $state<string | null>(null);

  private requestedFolder: string | null = null;
  private lastRefresh = 0;
  private fileChangeTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly graphViews = new Map<string, GraphViewMemory>();
  private readonly changeGroupStates = new Map<string, SvelteMap<string, boolean>>();
  private groupingSaves: Promise<unknown> = Promise.resolve();
  private notificationSaves: Promise<unknown> = Promise.resolve();
  private readonly actions: WorkspaceActions;

  constructor(private readonly gateway: WorkspaceGateway) {
    this.actions = new WorkspaceActions(gateway);
  }

  /** The banner's text; setting it always withdraws the trust offer. */
  get failure(): string | null {
    return this.#failure;
  }
  set failure(text: string | null) {
    this.#failure = text;
    this.untrustedFolder = null;
  }

  get gitAvailable(): boolean {
    return this.git?.available ?? false;
  }

  get activeRepository(): RepositorySummary | undefined {
    const view = this.view;
    return view.kind === 'repository' ? this.find(view.path) : undefined;
  }

  find(path: string): RepositorySummary | undefined {
    return this.repositories.find((repository) => repository.path === path);
  }

  async initialize(progress: (stage: StartupStage) => void): Promise<void> {
    await this.attempt(async () => {
      progress('git');
      this.git = await this.gateway.gitStatus();
      progress('workspace');
      const snapshot = await this.gateway.loadWorkspace();
      this.repositories = snapshot.repositories;
      this.tabs = snapshot.openTabs;
      this.theme = snapshot.theme;
      this.automaticUpdates = snapshot.automaticUpdates;
      this.changesGrouping = isChangesGrouping(snapshot.changesGrouping) ? snapshot.changesGrouping : 'list';
      this.notifications = snapshot.notifications ?? defaultNotificationSettings();
      this.panels = snapshot.panels;
    });
    this.ready = true;
  }

  /** Re-reads git and the repository list; an answer overtaken by a newer read is dropped. */
  async refresh(): Promise<void> {
    const number = ++this.lastRefresh;
    try {
      const [git, snapshot] = await Promise.all([this.gateway.gitStatus(), this.gateway.loadWorkspace()]);
      if (number !== this.lastRefresh) return;
      this.git = git;
      this.repositories = snapshot.repositories;
      this.refreshCount += 1;
    } catch (failure) {
      if (number === this.lastRefresh) this.failure = errorText(failure);
    }
  }

  /** A change in the active repository's working tree: the view reloads at once, the list a
   * little later, once per burst. */
  noticeFileChange(path: string): void {
    if (this.activeRepository?.path !== path) return;
    this.fileChangeCount += 1;
    if (this.fileChangeTimer !== null) return;
    this.fileChangeTimer = setTimeout(() => {
      this.fileChangeTimer = null;
      void this.refresh();
    }, 1500);
  }

  /** Cancels a pending delayed refresh (when the page goes). */
  dispose(): void {
    if (this.fileChangeTimer !== null) clearTimeout(this.fileChangeTimer);
    this.fileChangeTimer = null;
  }

  graphView(path: string): GraphViewMemory {
    let memory = this.graphViews.get(path);
    if (!memory) {
      const created: GraphViewMemory = $state({
        mode: { kind: 'all' },
        top: 0,
        selectedId: null,
        selectedRow: null,
        changesSelected: false,
        workingSelection: null,
        draft: emptyCommitDraft(),
        sections: {},
        graphVersion: null
      });
      memory = created;
      this.graphViews.set(path, memory);
    }
    return memory;
  }

  changeGroups(path: string): SvelteMap<string, boolean> {
    let states = this.changeGroupStates.get(path);
    if (!states) {
      states = new SvelteMap();
      this.changeGroupStates.set(path, states);
    }
    return states;
  }

  showHome(): Promise<void> {
    this.view = { kind: 'home' };
    return this.refresh();
  }

  requestClone(source: CloneSource): Promise<void> {
    this.pendingClone = source;
    return this.showHome();
  }

  showSettings(section: string | null = null): void {
    this.settingsSection = section;
    this.view = { kind: 'settings' };
  }

  openRepository(path: string): void {
    if (!this.tabs.includes(path)) void this.setTabs(openTab(this.tabs, path));
    this.view = repositoryView(path);
  }

  closeRepository(path: string): void {
    if (!this.tabs.includes(path)) return;
    const next = closeTab(this.tabs, this.view, path);
    this.view = next.view;
    void this.setTabs(next.tabs);
  }

  openExisting(): Promise<void> {
    return this.addWith(async () => {
      const folder = await this.gateway.pickDirectory('Ouvrir un dépôt');
      if (folder === null) return null;
      this.requestedFolder = folder;
      return this.gateway.addExistingRepository(folder);
    });
  }

  createNew(): Promise<void> {
    return this.addWith(() => this.actions.createRepository());
  }

  openFolder(path: string): Promise<void> {
    return this.addWith(() => {
      this.requestedFolder = path;
      return this.gateway.addExistingRepository(path);
    });
  }

  /** Adds exactly this folder to git's safe directories, then adds it. */
  async trustRepository(path: string): Promise<void> {
    if (this.busy) return;
    await this.addWith(() => {
      this.requestedFolder = path;
      return this.gateway.trustRepository(path);
    });
    if (this.failure === null) await this.refresh();
  }

  addCloned(summary: RepositorySummary): void {
    if (!this.find(summary.path)) this.repositories = [...this.repositories, summary];
    this.openRepository(summary.path);
  }

  async pickFolder(title: string): Promise<string | null> {
    try {
      return await this.gateway.pickDirectory(title);
    } catch (failure) {
      this.failure = errorText(failure);
      return null;
    }
  }

  async removeRepository(path: string): Promise<void> {
    try {
      await this.gateway.removeRepository(path);
    } catch (failure) {
      this.failure = errorText(failure);
      return;
    }
    const next = closeTab(this.tabs, this.view, path);
    this.tabs = next.tabs;
    this.view = next.view;
    this.repositories = this.repositories.filter((repository) => repository.path !== path);
    if (this.customizing === path) this.customizing = null;
  }

  startCustomizing(path: string): void {
    if (this.find(path)) this.customizing = path;
  }

  stopCustomizing(): void {
    this.customizing = null;
  }

  importIcon(): Promise<ImportedIcon | null> {
    return this.actions.importIcon();
  }

  /** Saves the display name and icon; the caller shows a failure. */
  async customizeRepository(path: string, displayName: string | null, icon: IconChoiceDto): Promise<void> {
    const saved = await this.gateway.customizeRepository(path, displayName, icon);
    // A refresh still in flight would bring the old appearance back.
    this.lastRefresh += 1;
    this.repositories = this.repositories.map((repository) =>
      repository.path === path ? withAppearance(repository, saved) : repository
    );
  }

  async setTheme(theme: Theme): Promise<void> {
    const previous = this.theme;
    this.theme = theme;
    try {
      await this.gateway.setTheme(theme);
    } catch (failure) {
      this.theme = previous;
      this.failure = errorText(failure);
    }
  }

  async setAutomaticUpdates(enabled: boolean): Promise<void> {
    const previous = this.automaticUpdates;
    this.automaticUpdates = enabled;
    try {
      await this.gateway.setAutomaticUpdates(enabled);
    } catch (failure) {
      this.automaticUpdates = previous;
      this.failure = errorText(failure);
    }
  }

  setChangesGrouping(grouping: ChangesGrouping): Promise<void> {
    const previous = this.changesGrouping;
    this.changesGrouping = grouping;
    const save = this.groupingSaves.then(async () => {
      try {
        await this.gateway.setChangesGrouping(grouping);
      } catch (failure) {
        if (this.changesGrouping === grouping) this.changesGrouping = previous;
        this.failure = errorText(failure);
      }
    });
    this.groupingSaves = save;
    return save;
  }

  setNotifications(changes: Partial<NotificationSettingsDto>): Promise<void> {
    const merged = { ...this.notifications, ...changes };
    this.notifications = merged;
    const save = this.notificationSaves.then(async () => {
      try {
        await this.gateway.setNotifications(merged);
      } catch (failure) {
        this.failure = errorText(failure);
      }
    });
    this.notificationSaves = save;
    return save;
  }

  togglePanel(panel: 'right' | 'bottom'): Promise<void> {
    this.panels = { ...this.panels, [panel]: !this.panels[panel] };
    return this.savePanels();
  }

  /** During a drag: memory only. */
  resizePanel(sizes: Partial<Pick<StoredPanels, 'rightWidth' | 'bottomHeight' | 'leftWidth'>>): void {
    this.panels = { ...this.panels, ...sizes };
  }

  async savePanels(): Promise<void> {
    try {
      await this.gateway.setPanels({ ...this.panels });
    } catch (failure) {
      this.failure = errorText(failure);
    }
  }

  dismissFailure(): void {
    this.failure = null;
  }

  async setTabs(tabs: string[]): Promise<void> {
    if (tabs.length === this.tabs.length && tabs.every((tab, index) => tab === this.tabs[index])) return;
    this.tabs = tabs;
    try {
      await this.gateway.setOpenTabs(tabs);
    } catch (failure) {
      this.failure = errorText(failure);
    }
  }

  /** One add, create, open or trust at a time; a second asked meanwhile is dropped. */
  async addWith(action: () => Promise<RepositorySummary | null>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.failure = null;
    this.requestedFolder = null;
    try {
      const summary = await action();
      if (summary) {
        const listed = this.repositories.some((repository) => repository.path === summary.path);
        this.repositories = listed
          ? this.repositories.map((repository) => (repository.path === summary.path ? summary : repository))
          : [...this.repositories, summary];
        this.openRepository(summary.path);
      }
    } catch (failure) {
      this.failure = errorText(failure);
      if (isCommandError(failure) && failure.code === 'unsafeRepository') this.untrustedFolder = this.requestedFolder;
    } finally {
      this.busy = false;
    }
  }

  async attempt(action: () => Promise<unknown>): Promise<void> {
    this.failure = null;
    try {
      await action();
    } catch (failure) {
      this.failure = errorText(failure);
    }
  }
}
