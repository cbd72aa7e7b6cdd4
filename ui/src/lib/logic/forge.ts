// The forges' vocabulary: every forge text of the interface is built from this one table.

import type { ForgeKind, ForgeLink, ForgeSettingsSummary } from './types';

/** The fixed order of every forge list. */
export const forges: readonly ForgeKind[] = ['bitbucket', 'gitlab', 'github', 'azure'];

export interface ForgeWords {
  service: string;
  request: string;
  requests: string;
  Request: string;
  Requests: string;
  short: string;
  sign: string;
  Pipelines: string;
  Steps: string;
  Builds: string;
  project: string;
}

const pullRequestWords = {
  request: 'pull request',
  requests: 'pull requests',
  Request: 'Pull request',
  Requests: 'Pull requests',
  short: 'PR'
};

const words: Record<ForgeKind, ForgeWords> = {
  bitbucket: {
    service: 'Bitbucket',
    ...pullRequestWords,
    sign: '#',
    Pipelines: 'Pipelines',
    Steps: 'Étapes',
    Builds: 'Builds',
    project: 'dépôt'
  },
  gitlab: {
    service: 'GitLab',
    request: 'merge request',
    requests: 'merge requests',
    Request: 'Merge request',
    Requests: 'Merge requests',
    short: 'MR',
    sign: '!',
    Pipelines: 'Pipelines',
    Steps: 'Jobs',
    Builds: 'Builds',
    project: 'projet'
  },
  github: {
    service: 'GitHub',
    ...pullRequestWords,
    sign: '#',
    Pipelines: 'Actions',
    Steps: 'Jobs',
    Builds: 'Checks',
    project: 'dépôt'
  },
  azure: {
    service: 'Azure Repos',
    ...pullRequestWords,
    sign: '!',
    Pipelines: 'Pipelines',
    Steps: 'Jobs',
    Builds: 'Stratégies',
    project: 'dépôt'
  }
};

export function forgeWords(forge: ForgeKind): ForgeWords {
  return words[forge];
}

/** The services' names as a French list: Bitbucket, GitLab et GitHub. */
export function serviceList(list: readonly ForgeKind[], conjunction = 'et'): string {
  const names = list.map((forge) => words[forge].service);
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} ${conjunction} ${names[names.length - 1]}`;
}

/** A pull request's number as the forge writes it: #12, or !12 on GitLab and Azure Repos. */
export function requestReference(forge: ForgeKind, number: number): string {
  return words[forge].sign + String(number);
}

/** Identifies a repository's forge panels; they are rebuilt when it changes. */
export function linkKey(link: ForgeLink): string {
  return `${link.forge}:${link.remote}:${link.workspace}/${link.slug}`;
}

/** Identifies a hosted repository across the interface, whichever remote leads to it. */
export function repositoryKey(link: Pick<ForgeLink, 'forge' | 'workspace' | 'slug'>): string {
  const path = `${link.workspace}/${link.slug}`;
  return link.forge === 'bitbucket' ? path : `${link.forge}:${path}`;
}

/** The forge settings before they are loaded, and when they cannot be. */
export function defaultForgeSettings(): ForgeSettingsSummary {
  return {
    jira: null,
    bitbucket: null,
    gitlab: null,
    github: null,
    azure: null,
    linkIssues: true,
    oauth: { jira: false, bitbucket: false, gitlab: false, github: false, azure: false }
  };
}

/** The home screen's forge card: the one connected forge, else the first connected, else Bitbucket. */
export function forgeCard(connected: readonly ForgeKind[]): { brand: ForgeKind; title: string; description: string } {
  const brand = connected[0] ?? 'bitbucket';
  if (connected.length === 1) {
    return { brand, title: `Depuis ${words[brand].service}`, description: `Vos ${words[brand].project}s, en un clic` };
  }
  return { brand, title: 'Depuis un hébergeur', description: serviceList(connected.length > 0 ? connected : forges, 'ou') };
}
