// What the main area shows, the open tabs, repository appearance and titles, and the defaults
// the interface holds before the back end has answered.

import type { IconChoiceDto, LfsStatus, NotificationSettingsDto, RepositoryIcon, RepositorySummary } from './types';

/** The built-in repository icons, in display order. */
export const builtinIcons = [
  'code',
  'terminal',
  'globe',
  'server',
  'database',
  'cloud',
  'mobile',
  'desktop',
  'package',
  'document',
  'rocket',
  'flask',
  'bolt',
  'chart',
  'leaf',
  'heart',
  'lock'
] as const;

export type BuiltinIcon = (typeof builtinIcons)[number];

/** Used when the workspace has no notification settings. */
export function defaultNotificationSettings(): NotificationSettingsDto {
  return {
    enabled: true,
    myBranchPipelines: true,
    allPipelines: false,
    myPullRequests: true,
    reviewPullRequests: false,
    onSuccess: true,
    onFailure: true,
    onStop: false,
    allRepositories: false,
    keepInTray: false
  };
}

/** Held until the first LFS read. */
export function emptyLfsStatus(): LfsStatus {
  return { installed: false, patterns: [] };
}

/** The start-up stages and what the splash window is told for each. */
export const startupStages = {
  git: { fraction: 0.35, label: 'Recherche de Git…' },
  workspace: { fraction: 0.7, label: 'Restauration des dépôts…' }
} as const;

export type View = { kind: 'home' } | { kind: 'settings' } | { kind: 'repository'; path: string };

export function repositoryView(path: string): View {
  return { kind: 'repository', path };
}

export function isRepositoryView(view: View, path: string): boolean {
  return view.kind === 'repository' && view.path === path;
}

export function openTab(tabs: readonly string[], path: string): string[] {
  return tabs.includes(path) ? tabs.slice() : [...tabs, path];
}

/** Closes a tab; when it was shown, the tab that takes its place (or the one before) is shown. */
export function closeTab(tabs: readonly string[], view: View, path: string): { tabs: string[]; view: View } {
  const index = tabs.indexOf(path);
  if (index < 0) return { tabs: tabs.slice(), view };
  const rest = tabs.filter((tab) => tab !== path);
  if (!isRepositoryView(view, path)) return { tabs: rest, view };
  if (rest.length === 0) return { tabs: rest, view: { kind: 'home' } };
  return { tabs: rest, view: repositoryView(rest[Math.min(index, rest.length - 1)]) };
}

/** The title bar's text for the open repository: its name and branch. */
export function repositoryTitle(summary: RepositorySummary | null | undefined): string | null {
  if (!summary) return null;
  if (summary.state.kind === 'available' && summary.state.branch !== null) {
    return `${summary.name} — ${summary.state.branch}`;
  }
  return summary.name;
}

export function iconChoiceOf(icon: RepositoryIcon | null): IconChoiceDto {
  if (icon === null) return { kind: 'default' };
  return icon.kind === 'builtin' ? { kind: 'builtin', name: icon.name } : { kind: 'image', file: icon.file };
}

export function sameIconChoice(a: IconChoiceDto, b: IconChoiceDto): boolean {
  if (a.kind === 'builtin' && b.kind === 'builtin') return a.name === b.name;
  if (a.kind === 'image' && b.kind === 'image') return a.file === b.file;
  return a.kind === b.kind;
}

/** The summary with the display name and icon the back end saved. */
export function withAppearance(summary: RepositorySummary, customised: RepositorySummary): RepositorySummary {
  return {
    ...summary,
    displayName: customised.displayName,
    icon: customised.icon,
    name: customised.displayName || summary.folderName
  };
}
