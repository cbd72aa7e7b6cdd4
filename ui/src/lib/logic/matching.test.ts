import { describe, expect, it } from 'vitest';
import {
  cloneUrl,
  filterHostedRepositories,
  filterMembers,
  filterRepositories,
  fuzzyScore,
  matchParts,
  matchRange,
  rankCommands,
  stepIndex,
  withoutMembers
} from './matching';
import { hostedRepository } from './testFixtures';
import type { RepositorySummary } from './types';


function summary(name: string, path: string): RepositorySummary {
  return { path, name, folderName: name, displayName: null, icon: null, state: { kind: 'missing' }, forge: null };
}

describe('fuzzyScore', () => {
  it.each([
    ['pul', 'Pull : mettre à jour la branche', 14],
    ['th so', 'Thème sombre', 19],
    ['thso', 'Thème sombre', 19],
    ['theme', 'Thème sombre', 6 + 4 * 4],
    ['THÈME', 'theme', 22],
    ['mb', 'Nouvelle branche', null],
    ['', 'anything', 0],
    ['   ', 'anything', 0],
    // "^" and "·" are Diacritic characters: the query folds to nothing.
    ['^·', 'anything', 0],
    // A gap costs at most 1: "a" then "z" 10 characters later, at a word start.
    ['az', 'a bcdefghij z', 6 + 6 - 1],
    ['ab', 'xab', 0 - 0.25 + 4],
    // The palette folding drops "^" from the label too: a and b become consecutive.
    ['ab', 'a^b', 10],
    // Positions count characters: the emoji is one character, so the gap before "a" is 1.
    ['ab', '😀ab', 6 - 0.25 + 4],
    ['ba', 'ab', null]
  ])('(%j, %j) is %s', (query, label, score) => {
    expect(fuzzyScore(query, label)).toBe(score);
  });
});

describe('rankCommands', () => {
  const commands = [
    { label: 'Nouvelle branche', id: 1 },
    { label: 'Pull', id: 2 },
    { label: 'Push', id: 3 },
    { label: 'Paramètres', id: 4 },
    { label: 'Publier la branche', id: 5 }
  ];

  it('returns the list unchanged for a blank query, as a new list', () => {
    const ranked = rankCommands(commands, '  ');
    expect(ranked).toEqual(commands);
    expect(ranked).not.toBe(commands);
  });

  it('orders by score, ties in the given order, and drops non-matches', () => {
    expect(rankCommands(commands, 'pu').map((command) => command.id)).toEqual([2, 3, 5]);
    expect(rankCommands(commands, 'br').map((command) => command.id)).toEqual([1, 5]);
    expect(rankCommands(commands, 'zz')).toEqual([]);
  });
});

describe('stepIndex', () => {
  it.each([
    [4, 1, 5, 0],
    [0, -1, 5, 4],
    [2, 1, 5, 3],
    [0, -7, 5, 3],
    [0, 1, 0, -1],
    [-1, 1, 3, 0]
  ])('(%i, %i, %i) is %i', (current, step, count, next) => {
    expect(stepIndex(current, step, count)).toBe(next);
  });
});

describe('filterRepositories', () => {
  const repositories = [summary('Wrenlock', '/home/ada/src/wrenlock'), summary('Notes', '/home/ada/Documents/notes')];

  it('matches name or path without case, keeps the order', () => {
    expect(filterRepositories(repositories, ' DOC ').map((r) => r.name)).toEqual(['Notes']);
    expect(filterRepositories(repositories, 'ada').map((r) => r.name)).toEqual(['Wrenlock', 'Notes']);
    expect(filterRepositories(repositories, 'wren').map((r) => r.name)).toEqual(['Wrenlock']);
    expect(filterRepositories(repositories, '')).toEqual(repositories);
  });

  it('answers as a plain filter on every key, also after a summary changes in place', () => {
    const plain = (list: RepositorySummary[], query: string) => {
      const wanted = query.trim().toLocaleLowerCase('fr');
      return list.filter(
        (r) => r.name.toLocaleLowerCase('fr').includes(wanted) || r.path.toLocaleLowerCase('fr').includes(wanted)
      );
    };
    const list = [
      summary('Écrits', '/home/ÉLODIE/écrits'),
      summary('İstanbul', '/srv/İstanbul'),
      summary('straße', '/srv/STRASSE'),
      summary('API', '/home/ada/api')
    ];
    for (const query of ['é', 'É', 'élodie', 'i̇st', 'stra', 'strasse', 'ß', 'a', ' API ', 'zz']) {
      for (let i = 1; i <= query.length; i++) {
        expect(filterRepositories(list, query.slice(0, i))).toEqual(plain(list, query.slice(0, i)));
      }
    }
    list[3].name = 'Notes';
    list[3].path = '/home/ada/notes';
    expect(filterRepositories(list, 'api')).toEqual([]);
    expect(filterRepositories(list, 'NOTES')).toEqual([list[3]]);
  });
});

describe('filterHostedRepositories', () => {
  it('puts slugs starting with the first term first', () => {
    const list = [hostedRepository('web', { name: 'API web' }), hostedRepository('api-gateway'), hostedRepository('docs')];
    expect(filterHostedRepositories(list, 'api').map((r) => r.slug)).toEqual(['api-gateway', 'web']);
  });

  it('needs every term among slug, name, project and workspace, accents ignored', () => {
    const list = [
      hostedRepository('app', { project: 'Équipe mobile', workspace: 'acme' }),
      hostedRepository('site', { project: null, workspace: 'acme' })
    ];
    expect(filterHostedRepositories(list, 'equipe  ACME').map((r) => r.slug)).toEqual(['app']);
    expect(filterHostedRepositories(list, 'acme').map((r) => r.slug)).toEqual(['app', 'site']);
    expect(filterHostedRepositories(list, '   ')).toEqual(list);
  });

  it('folds only U+0300 to U+036F: other marks and "^" must be typed', () => {
    const list = [hostedRepository('a^b'), hostedRepository('x\u1ab0y')];
    expect(filterHostedRepositories(list, 'ab')).toEqual([]);
    expect(filterHostedRepositories(list, 'a^b').map((r) => r.slug)).toEqual(['a^b']);
    expect(filterHostedRepositories(list, 'xy')).toEqual([]);
  });
});

describe('matchRange', () => {
  it.each([
    ['api-gateway', 'gate way', [4, 8]],
    ['API-Gateway', 'api', [0, 3]],
    ['web', 'api', null],
    ['web', '  ', null],
    // Counted in the folded text: "é" folds to one letter.
    ['café-app', 'app', [5, 8]]
  ] as const)('(%j, %j) is %j', (text, query, range) => {
    expect(matchRange(text, query)).toEqual(range);
  });
});

describe('matchParts', () => {
  it.each([
    ['api-gateway', 'gate', ['api-', 'gate', 'way']],
    ['API-Gateway', 'api', ['', 'API', '-Gateway']],
    // A decomposed "é" is two characters that fold to one: the mark stays on its letter.
    ['cafe\u0301-app', 'app', ['cafe\u0301-', 'app', '']],
    ['cafe\u0301-app', 'cafe', ['', 'cafe\u0301', '-app']],
    ['e\u0301quipe', 'qui', ['e\u0301', 'qui', 'pe']],
    ['😀-app', 'app', ['😀-', 'app', '']],
    ['web', 'api', null]
  ] as const)('(%j, %j) is %j', (text, query, parts) => {
    expect(matchParts(text, query)).toEqual(parts);
  });
});

describe('cloneUrl', () => {
  it('prefers the asked protocol and falls back to the other', () => {
    expect(cloneUrl(hostedRepository('a'), 'ssh')).toBe('git@example.org:team/a.git');
    expect(cloneUrl(hostedRepository('a'), 'https')).toBe('https://example.org/team/a.git');
    expect(cloneUrl(hostedRepository('a', { sshUrl: null }), 'ssh')).toBe('https://example.org/team/a.git');
    expect(cloneUrl(hostedRepository('a', { httpsUrl: null }), 'https')).toBe('git@example.org:team/a.git');
  });
});

describe('members', () => {
  const members = [
    { id: '1', name: 'Zoë Martin' },
    { id: '2', name: 'Bob' },
    { id: '3', name: 'O\u20dddile' }
  ];

  it('filterMembers folds every combining mark', () => {
    expect(filterMembers(members, ' zoe ').map((m) => m.id)).toEqual(['1']);
    expect(filterMembers(members, 'odile').map((m) => m.id)).toEqual(['3']);
    expect(filterMembers(members, '')).toEqual(members);
  });

  it('withoutMembers drops the excluded ids and keeps the order', () => {
    expect(withoutMembers(members, [{ id: '2', name: 'someone else' }]).map((m) => m.id)).toEqual(['1', '3']);
  });
});
