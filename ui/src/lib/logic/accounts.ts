// The accounts section's words and addresses: one row per service, the status lines, the token
// pages and the summary of the Jira projects that drive issue linking.

import { atlassianAccountHost, azureDevOpsHost, githubHost, gitlabHost } from './buildSettings';
import type { ForgeSettingsSummary } from './types';

export type AccountService = 'jira' | 'bitbucket' | 'gitlab' | 'github' | 'azure';

/** The blocks' order. */
export const accountServices: readonly AccountService[] = ['jira', 'bitbucket', 'gitlab', 'github', 'azure'];

export interface AccountWords {
  name: string;
  /** Personal access tokens, else API tokens. */
  personalToken: boolean;
  signIn: string;
  recommended: string;
}

const words: Record<AccountService, AccountWords> = {
  jira: { name: 'Jira', personalToken: false, signIn: 'Se connecter avec Atlassian', recommended: 'Par le navigateur (recommandé)' },
  bitbucket: { name: 'Bitbucket', personalToken: false, signIn: 'Se connecter avec Bitbucket', recommended: 'Par le navigateur (recommandé)' },
  gitlab: { name: 'GitLab', personalToken: true, signIn: 'Se connecter avec GitLab', recommended: 'Par le navigateur (recommandé)' },
  github: { name: 'GitHub', personalToken: true, signIn: 'Se connecter avec GitHub', recommended: 'Par code d’appareil (recommandé)' },
  azure: {
    name: 'Azure Repos',
    personalToken: true,
    signIn: 'Se connecter avec Microsoft',
    recommended: 'Avec un compte Microsoft (recommandé)'
  }
};

export function accountWords(service: AccountService): AccountWords {
  return words[service];
}

/** "Avec un jeton d’accès personnel" or "Avec un jeton d’API". */
export function tokenMethodLabel(service: AccountService): string {
  return words[service].personalToken ? 'Avec un jeton d’accès personnel' : 'Avec un jeton d’API';
}

/** The site names the texts show. */
export const siteNames = { atlassian: atlassianAccountHost, gitlab: gitlabHost, github: githubHost, azure: azureDevOpsHost };

/** A site's address as the texts show it. */
export const withoutScheme = (url: string) => url.replace(/^https?:\/\//i, '');

/** The block head's second line. */
export function statusLine(service: AccountService, settings: ForgeSettingsSummary): string {
  const account = settings[service];
  if (account === null) return 'Pas encore connecté';
  const as = `connecté en tant que ${account.displayName}`;
  const token = account.method === 'token' ? (words[service].personalToken ? ' · jeton d’accès personnel' : ' · jeton d’API') : '';
  switch (service) {
    case 'jira':
      return `${withoutScheme(settings.jira!.site)} · ${as}${token}`;
    case 'bitbucket':
      return `Connecté en tant que ${account.displayName}${token}`;
    case 'gitlab':
      return `${gitlabHost} · ${as}${token}`;
    case 'github':
      return `${githubHost} · ${as}${token}`;
    case 'azure':
      return `${azureDevOpsHost}/${settings.azure!.organization} · ${as}${token}`;
  }
}

/** The names Azure DevOps gives organizations; any other text makes no path. */
const azureOrganizationName = /^[A-Za-z0-9][A-Za-z0-9-]{0,48}$/;

/** The page where the user creates a token for the service. */
export function tokenPage(service: AccountService, organization = ''): string {
  switch (service) {
    case 'jira':
    case 'bitbucket':
      return `https://${atlassianAccountHost}/manage-profile/security/api-tokens`;
    case 'gitlab':
      return `https://${gitlabHost}/-/user_settings/personal_access_tokens?name=Wrenlock&scopes=api,read_user`;
    case 'github':
      return `https://${githubHost}/settings/tokens/new?description=Wrenlock&scopes=repo,read:user`;
    case 'azure': {
      const name = organization.trim();
      return azureOrganizationName.test(name) ? `https://${azureDevOpsHost}/${name}/_usersSettings/tokens` : `https://${azureDevOpsHost}`;
    }
  }
}

/** "ABC-…, DEF-…, GHI-…, JKL-… et 2 autres projets", or the note that there is none. */
export function projectSummary(projects: Iterable<string>): string {
  const keys = [...projects];
  if (keys.length === 0) return 'Aucun projet accessible avec ce compte pour l’instant.';
  const shown = keys
    .slice(0, 4)
    .map((key) => `${key}-…`)
    .join(', ');
  const more = keys.length - 4;
  const rest = more <= 0 ? '' : more === 1 ? ' et 1 autre projet' : ` et ${more} autres projets`;
  return `Clés reconnues dans les messages et les noms de branche : ${shown}${rest}`;
}

/** Whole minutes, rounded, at least one: the code's lifetime as announced, not counted down. */
export function expiryMinutes(expiresIn: number): number {
  return Math.max(1, Math.round(expiresIn / 60));
}

/** Outside pages open only over https; anything else is given to the user to open by hand. */
export function isHttpsAddress(url: string): boolean {
  return /^https:\/\/[^\s/]\S*$/i.test(url);
}
