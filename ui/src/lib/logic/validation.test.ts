import { describe, expect, it } from 'vitest';
import {
  displayNameProblem,
  isValidFolderName,
  isValidIdentity,
  isValidLfsPattern,
  isValidRefName,
  isValidRemoteUrl
} from './validation';

describe('isValidRefName', () => {
  it.each(['feature/login', 'main', 'v1.2.3', 'release/2.0', 'fix-ü', 'a@b', 'x.lockx'])('accepts %j', (name) => {
    expect(isValidRefName(name)).toBe(true);
  });

  it.each([
    '',
    '@',
    'HEAD',
    'feature/',
    '/feature',
    'feature.',
    'a..b',
    '-x',
    'topic.lock',
    'a/b.lock/c',
    'a/.hidden',
    '.hidden',
    'a//b',
    'with space',
    'tab\there',
    'del\u007f',
    'tilde~1',
    'caret^',
    'co:lon',
    'what?',
    'star*',
    'br[acket',
    'back\\slash',
    'at@{1}'
  ])('refuses %j', (name) => {
    expect(isValidRefName(name)).toBe(false);
  });
});

describe('isValidRemoteUrl', () => {
  it.each([
    'https://example.org/team/app.git',
    'HTTP://example.org/app',
    'git@example.org:team/app.git',
    '/srv/git/app.git',
    '../app',
    'file:///srv/app.git',
    'ssh://git@example.org/app',
    'git+ssh://example.org/app'
  ])('accepts %j', (address) => {
    expect(isValidRemoteUrl(address)).toBe(true);
  });

  it.each([
    '',
    'ext::sh -c touch% /tmp/x',
    'fd::17',
    '-uhttps://x',
    'ftp://example.org/app',
    'https://',
    'https://example.org/\napp',
    'https://exa\u007fmple.org',
    'javascript://x'
  ])('refuses %j', (address) => {
    expect(isValidRemoteUrl(address)).toBe(false);
  });
});

describe('isValidFolderName', () => {
  it.each(['app', 'mon dépôt', '.config', 'a.b'])('accepts %j', (name) => {
    expect(isValidFolderName(name)).toBe(true);
  });

  it.each(['', '.', '..', '.git', '.GIT', '-x', 'x.', 'x ', 'a/b', 'a\\b', 'a:b', 'a*', 'a?', 'a"', 'a<', 'a>', 'a|', 'a\tb'])(
    'refuses %j',
    (name) => {
      expect(isValidFolderName(name)).toBe(false);
    }
  );
});

describe('isValidLfsPattern', () => {
  it.each([
    ['*.psd', true],
    ['  assets/**/*.bin  ', true],
    ['', false],
    ['   ', false],
    ['-x', false],
    [' #comment', false],
    ['a\u0007b', false],
    ['a\u007fb', false]
  ])('%j is %s', (pattern, valid) => {
    expect(isValidLfsPattern(pattern)).toBe(valid);
  });
});

describe('isValidIdentity', () => {
  it.each([
    ['Ada Lovelace', 'ada@example.org', true],
    ['  Ada  ', '  ada@example.org ', true],
    ['', 'ada@example.org', false],
    ['Ada', '   ', false],
    ['-Ada', 'ada@example.org', false],
    ['Ada', '-ada@example.org', false],
    ['Ada <x>', 'ada@example.org', false],
    ['Ada', 'ada@exa mple.org', false],
    ['Ada', '<ada@example.org>', false],
    ['A\nda', 'ada@example.org', false]
  ])('(%j, %j) is %s', (name, email, valid) => {
    expect(isValidIdentity(name, email)).toBe(valid);
  });
});

describe('displayNameProblem', () => {
  it.each([
    ['Mon dépôt', null],
    ['x'.repeat(80) + '   ', null],
    ['x'.repeat(81), 'tooLong'],
    // 80 emoji are 160 UTF-16 units but 80 characters.
    ['😀'.repeat(80), null],
    ['😀'.repeat(81), 'tooLong'],
    ['deux\nlignes', 'multiline'],
    ['a\u0085b', 'multiline'],
    ['  fin\n', null]
  ])('%j gives %s', (name, problem) => {
    expect(displayNameProblem(name)).toBe(problem);
  });
});
