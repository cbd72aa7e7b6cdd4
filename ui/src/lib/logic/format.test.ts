import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  commitButtonLabel,
  countLabel,
  fileCount,
  lineCount,
  progressPercent,
  relativeDate,
  repositoryStatusLabel,
  splitMessage
} from './format';
import type { AvailableState } from './types';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('motionDuration', () => {
  it('keeps the duration without a media query (Node), then reads one that appears later', async () => {
    const { motionDuration } = await import('./format');
    expect(motionDuration(160)).toBe(160);
    vi.stubGlobal('matchMedia', () => ({ matches: true }));
    expect(motionDuration(160)).toBe(0);
  });

  it('keeps the duration when motion is allowed', async () => {
    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    expect((await import('./format')).motionDuration(140)).toBe(140);
  });

  it('gives 0 under reduced motion and follows a later change of the setting', async () => {
    const query = { matches: true, media: '' };
    const asked: string[] = [];
    vi.stubGlobal('matchMedia', (media: string) => (asked.push(media), query));
    const { motionDuration } = await import('./format');
    expect(motionDuration(220)).toBe(0);
    query.matches = false;
    expect(motionDuration(220)).toBe(220);
    expect(asked).toEqual(['(prefers-reduced-motion: reduce)']);
  });
});

describe('counts', () => {
  it('use the French number format, singular for 0 and 1', () => {
    expect(lineCount(1234)).toBe('1\u202f234 lignes');
    expect(lineCount(1234)).toBe(`${new Intl.NumberFormat('fr-FR').format(1234)} lignes`);
    expect([lineCount(0), lineCount(1), lineCount(2)]).toEqual(['0 ligne', '1 ligne', '2 lignes']);
    expect([fileCount(1), fileCount(2)]).toEqual(['1 fichier', '2 fichiers']);
    expect(countLabel(1_000_000, 'commit')).toBe('1\u202f000\u202f000 commits');
  });

  it.each([
    [1, false, 'Valider 1 fichier'],
    [3, false, 'Valider 3 fichiers'],
    [0, false, 'Aucun fichier indexé'],
    [0, true, 'Modifier le dernier commit'],
    [5, true, 'Modifier le dernier commit']
  ])('commitButtonLabel(%i, %s) is "%s"', (staged, amend, label) => {
    expect(commitButtonLabel(staged, amend)).toBe(label);
  });

  it.each([
    [5, 0, null],
    [5, null, null],
    [5, -1, null],
    [150, 100, 100],
    [1, 3, 33],
    [0, 10, 0]
  ])('progressPercent(%s, %s) is %s', (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });
});

describe('splitMessage', () => {
  it.each([
    ['  Sujet  \n\n  Corps\nsuite \n', { subject: 'Sujet', body: 'Corps\nsuite' }],
    [' Seul ', { subject: 'Seul', body: '' }],
    ['', { subject: '', body: '' }]
  ])('%j', (message, parts) => {
    expect(splitMessage(message)).toEqual(parts);
  });
});

describe('repositoryStatusLabel', () => {
  const state = (ahead: number, behind: number, changedFiles: number): AvailableState => ({
    kind: 'available',
    branch: 'main',
    ahead,
    behind,
    changedFiles,
    lastCommit: null
  });

  it.each([
    [state(0, 0, 0), { label: 'À jour', attention: false }],
    [state(2, 0, 0), { label: '↑2', attention: true }],
    [state(1, 3, 1), { label: '↑1 · ↓3 · 1 modifié', attention: true }],
    [state(0, 0, 1500), { label: '1\u202f500 modifiés', attention: true }]
  ])('%o', (repository, status) => {
    expect(repositoryStatusLabel(repository)).toEqual(status);
  });
});

describe('relativeDate (Europe/Paris)', () => {
  const local = (...parts: [number, number, number, number?, number?, number?]) =>
    new Date(parts[0], parts[1] - 1, parts[2], parts[3] ?? 0, parts[4] ?? 0, parts[5] ?? 0);
  const seconds = (date: Date) => date.getTime() / 1000;

  it('runs in the Paris time zone', () => {
    expect(new Date(2025, 0, 15).getTimezoneOffset()).toBe(-60);
    expect(new Date(2025, 6, 15).getTimezoneOffset()).toBe(-120);
  });

  // 11 March 2025 is a Tuesday.
  it.each([
    ['30 s ago', local(2025, 3, 11, 12, 0, 0), local(2025, 3, 11, 12, 0, 30), false, 'À l’instant'],
    ['in the future', local(2025, 3, 11, 13, 0), local(2025, 3, 11, 12, 0), false, 'À l’instant'],
    ['one minute', local(2025, 3, 11, 11, 59), local(2025, 3, 11, 12, 0), false, 'Il y a 1 min'],
    ['59 min 59 s', local(2025, 3, 11, 11, 0, 1), local(2025, 3, 11, 12, 0), false, 'Il y a 59 min'],
    ['23:50 seen at 00:10, the minute rule first', local(2025, 3, 10, 23, 50), local(2025, 3, 11, 0, 10), false, 'Il y a 20 min'],
    ['22:00 seen at 00:10', local(2025, 3, 10, 22, 0), local(2025, 3, 11, 0, 10), false, 'Hier'],
    ['one hour', local(2025, 3, 11, 11, 0), local(2025, 3, 11, 12, 0), false, 'Il y a 1 heure'],
    ['23 hours on the same day', local(2025, 3, 11, 0, 30), local(2025, 3, 11, 23, 45), false, 'Il y a 23 heures'],
    ['23 hours on the same day, short', local(2025, 3, 11, 0, 30), local(2025, 3, 11, 23, 45), true, 'Il y a 23 h'],
    ['23 hours, on the previous day', local(2025, 3, 10, 11, 0), local(2025, 3, 11, 10, 0), false, 'Hier'],
    ['two days: the weekday', local(2025, 3, 9, 8, 0), local(2025, 3, 11, 12, 0), false, 'Dimanche'],
    ['six days', local(2025, 3, 5, 23, 59), local(2025, 3, 11, 0, 30), false, 'Mercredi'],
    ['seven days: the date', local(2025, 3, 4, 12, 0), local(2025, 3, 11, 12, 0), false, '4 mars'],
    ['earlier this year, short', local(2025, 2, 3, 12, 0), local(2025, 3, 11, 12, 0), true, '3 févr.'],
    ['another year', local(2024, 12, 20, 9, 0), local(2025, 3, 11, 12, 0), false, '20 déc. 2024'],
    ['another year, short', local(2024, 12, 20, 9, 0), local(2025, 3, 11, 12, 0), true, '20 déc. 24'],
    // Summer time starts on 30 March 2025: the previous day had 23 hours.
    ['across the spring change, 24.5 h but two calendar days', local(2025, 3, 29, 23, 0), local(2025, 3, 31, 0, 30), false, 'Samedi'],
    ['across the spring change, yesterday', local(2025, 3, 30, 0, 30), local(2025, 3, 31, 0, 10), false, 'Hier'],
    // Winter time comes back on 26 October 2025: that day had 25 hours.
    ['across the autumn change, 49 h but two calendar days', local(2025, 10, 25, 0, 10), local(2025, 10, 27, 0, 20), false, 'Samedi'],
    ['across the autumn change, 25 h on one calendar day before', local(2025, 10, 26, 0, 0), local(2025, 10, 27, 0, 0), false, 'Hier']
  ])('%s: %s', (_, then, now, short, text) => {
    expect(relativeDate(seconds(then), now, short)).toBe(text);
  });
});
