import { describe, expect, it } from 'vitest';
import { defaultForgeSettings } from './forge';
import { expiryMinutes, isHttpsAddress, projectSummary, statusLine, tokenPage } from './accounts';

describe('accounts section words', () => {
  const connected = {
    ...defaultForgeSettings(),
    jira: { site: 'https://team.atlassian.net', email: 'ada@example.org', displayName: 'Ada', method: 'token' as const },
    bitbucket: { email: 'ada@example.org', displayName: 'Ada L', method: 'oauth' as const },
    gitlab: { displayName: 'ada', method: 'token' as const },
    github: { displayName: 'ada', method: 'oauth' as const },
    azure: { organization: 'contoso', displayName: 'Ada', method: 'token' as const }
  };

  it.each([
    ['jira', 'team.atlassian.net · connecté en tant que Ada · jeton d’API'],
    ['bitbucket', 'Connecté en tant que Ada L'],
    ['gitlab', 'gitlab.com · connecté en tant que ada · jeton d’accès personnel'],
    ['github', 'github.com · connecté en tant que ada'],
    ['azure', 'dev.azure.com/contoso · connecté en tant que Ada · jeton d’accès personnel']
  ] as const)('status of %s', (service, line) => {
    expect(statusLine(service, connected)).toBe(line);
    expect(statusLine(service, defaultForgeSettings())).toBe('Pas encore connecté');
  });

  it.each([
    ['jira', '', 'https://id.atlassian.com/manage-profile/security/api-tokens'],
    ['bitbucket', '', 'https://id.atlassian.com/manage-profile/security/api-tokens'],
    ['gitlab', '', 'https://gitlab.com/-/user_settings/personal_access_tokens?name=Wrenlock&scopes=api,read_user'],
    ['github', '', 'https://github.com/settings/tokens/new?description=Wrenlock&scopes=repo,read:user'],
    ['azure', '  my-org ', 'https://dev.azure.com/my-org/_usersSettings/tokens'],
    ['azure', 'my org', 'https://dev.azure.com'],
    ['azure', '-org', 'https://dev.azure.com'],
    ['azure', 'a'.repeat(49), `https://dev.azure.com/${'a'.repeat(49)}/_usersSettings/tokens`],
    ['azure', 'a'.repeat(50), 'https://dev.azure.com'],
    ['azure', '../evil', 'https://dev.azure.com'],
    ['azure', '', 'https://dev.azure.com']
  ] as const)('token page of %s for %o', (service, organization, page) => {
    expect(tokenPage(service, organization)).toBe(page);
  });

  it.each([
    [[], 'Aucun projet accessible avec ce compte pour l’instant.'],
    [['APP'], 'Clés reconnues dans les messages et les noms de branche : APP-…'],
    [['A', 'B', 'C', 'D'], 'Clés reconnues dans les messages et les noms de branche : A-…, B-…, C-…, D-…'],
    [['A', 'B', 'C', 'D', 'E'], 'Clés reconnues dans les messages et les noms de branche : A-…, B-…, C-…, D-… et 1 autre projet'],
    [
      ['ABC', 'DEF', 'GHI', 'JKL', 'MNO', 'PQR'],
      'Clés reconnues dans les messages et les noms de branche : ABC-…, DEF-…, GHI-…, JKL-… et 2 autres projets'
    ]
  ])('projects %o', (keys, summary) => {
    expect(projectSummary(new Set(keys))).toBe(summary);
  });

  it.each([
    [899, 15],
    [900, 15],
    [20, 1],
    [0, 1],
    [90, 2]
  ])('a code valid %i s expires in %i min', (seconds, minutes) => {
    expect(expiryMinutes(seconds)).toBe(minutes);
  });

  it.each([
    ['https://github.com/login/device', true],
    ['HTTPS://x.example', true],
    ['http://127.0.0.1:4000/authorize', false],
    ['javascript:alert(1)', false],
    ['https://', false],
    ['file:///etc/passwd', false]
  ])('%s opens in the browser: %s', (url, opens) => {
    expect(isHttpsAddress(url)).toBe(opens);
  });
});
