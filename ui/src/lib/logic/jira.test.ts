import { describe, expect, it } from 'vitest';
import { issueKeys, issueKeysOfCommit, keysBadge, withoutLeadingKeys } from './jira';

const projects = ['ABC', 'WEB_2'];

describe('issueKeys', () => {
  it.each([
    ['ABC-12 fix', false, ['ABC-12']],
    ['abc-12 fix', false, []],
    ['abc-12 fix', true, ['ABC-12']],
    ['Abc-12 fix', false, []],
    ['ABC-0', false, []],
    ['ABC-012', false, []],
    ['ABC-12x', false, []],
    ['ABC-12_', false, ['ABC-12']],
    ['XABC-12', false, []],
    ['_ABC-1', false, []],
    ['1ABC-1', false, []],
    ['éABC-1', false, []],
    ['ABC-1234567890', false, []],
    ['ABC-123456789', false, ['ABC-123456789']],
    ['DEF-1 is unknown', false, []],
    ['ABC-12 puis ABC-12 encore, et (ABC-3)', false, ['ABC-12', 'ABC-3']],
    ['[WEB_2-7]: ABC-1', false, ['WEB_2-7', 'ABC-1']],
    ['feature/abc-9-login', true, ['ABC-9']],
    ['ABC-1-ABC-2', false, ['ABC-1', 'ABC-2']]
  ])('%j (lenient %s) gives %j', (text, lenient, keys) => {
    expect(issueKeys(text, projects, lenient)).toEqual(keys);
  });

  it('finds nothing without known projects', () => {
    expect(issueKeys('ABC-12', [])).toEqual([]);
  });

  it('issueKeysOfCommit: strict message keys, then lenient branch keys, each once', () => {
    expect(issueKeysOfCommit('ABC-2 Corrige\n\nVoir abc-3 et ABC-4', ['feature/abc-4-x', 'origin/ABC-5'], projects)).toEqual([
      'ABC-2',
      'ABC-4',
      'ABC-5'
    ]);
  });
});

describe('withoutLeadingKeys', () => {
  it.each([
    ['[ABC-1] ABC-2: Fix', ['ABC-1', 'ABC-2'], 'Fix'],
    ['ABC-1', ['ABC-1'], 'ABC-1'],
    ['ABC-1 :  ', ['ABC-1'], 'ABC-1 :  '],
    ['(ABC-1) — Ajoute', ['ABC-1'], 'Ajoute'],
    ['  ABC-1 – ABC-2, Ajoute', ['ABC-1', 'ABC-2'], 'Ajoute'],
    ['ABC-1 ABC-3 Ajoute', ['ABC-1'], 'ABC-3 Ajoute'],
    ['ABC-12 Ajoute', ['ABC-1'], 'ABC-12 Ajoute'],
    ['[ABC-1 Ajoute', ['ABC-1'], '[ABC-1 Ajoute'],
    ['ABC-1:: Ajoute', ['ABC-1'], ': Ajoute'],
    ['abc-12-add-login', ['ABC-12'], 'add-login'],
    ['Ajoute ABC-1', ['ABC-1'], 'Ajoute ABC-1']
  ])('%j with %j is %j', (text, keys, result) => {
    expect(withoutLeadingKeys(text, keys)).toBe(result);
  });
});

describe('keysBadge', () => {
  it.each([
    [[], null],
    [['ABC-1'], 'ABC-1'],
    [['ABC-1', 'ABC-2', 'ABC-3'], '+3']
  ])('%j gives %s', (keys, badge) => {
    expect(keysBadge(keys)).toBe(badge);
  });
});
