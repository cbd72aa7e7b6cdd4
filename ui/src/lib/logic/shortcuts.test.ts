import { describe, expect, it } from 'vitest';
import {
  commitShortcut,
  matchesShortcut,
  shortcutHelp,
  shortcutKeys,
  shortcutLabel,
  shortcuts,
  tabShortcut,
  type ShortcutEvent
} from './shortcuts';

function press(key: string, modifiers: Partial<ShortcutEvent> = {}): ShortcutEvent {
  return { key, code: '', ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...modifiers };
}

const matching = (event: ShortcutEvent) =>
  Object.entries(shortcuts)
    .filter(([, shortcut]) => matchesShortcut(shortcut, event))
    .map(([name]) => name);

describe('shortcut table', () => {
  it.each([
    ['palette', 'Ctrl K'],
    ['paletteAlt', 'Ctrl Maj P'],
    ['search', 'Ctrl F'],
    ['settings', 'Ctrl ,'],
    ['open', 'Ctrl O'],
    ['quickOpen', 'Ctrl P'],
    ['closeTab', 'Ctrl W'],
    ['refresh', 'F5'],
    ['newBranch', 'Ctrl B'],
    ['pull', 'Ctrl Maj L'],
    ['push', 'Ctrl Maj K'],
    ['stageAll', 'Ctrl Maj S'],
    ['unstageAll', 'Ctrl Maj U'],
    ['toggleBottom', 'Ctrl J']
  ] as const)('%s is "%s"', (name, label) => {
    expect(shortcutLabel(shortcuts[name])).toBe(label);
  });

  it('has exactly the fourteen names', () => {
    expect(Object.keys(shortcuts)).toHaveLength(14);
  });

  it('labels the commit shortcut and puts Alt before Maj', () => {
    expect(shortcutLabel(commitShortcut)).toBe('Ctrl Entrée');
    expect(shortcutKeys(commitShortcut).join(' + ')).toBe('Ctrl + Entrée');
    expect(shortcutKeys({ key: 'x', ctrl: true, shift: true, alt: true })).toEqual(['Ctrl', 'Alt', 'Maj', 'X']);
  });

  it('help list: fifteen lines in order, the tab line shown as Ctrl 1', () => {
    expect(shortcutHelp.map(({ label, shortcut }) => `${label}: ${shortcutLabel(shortcut)}`)).toEqual([
      'Ouvrir la palette de commandes: Ctrl K',
      'Rechercher un commit: Ctrl F',
      'Relire le dépôt: F5',
      'Nouvelle branche: Ctrl B',
      'Pull: Ctrl Maj L',
      'Push: Ctrl Maj K',
      'Tout indexer: Ctrl Maj S',
      'Tout retirer de l’index: Ctrl Maj U',
      'Afficher ou masquer le panneau du bas: Ctrl J',
      'Ouvrir un dépôt: Ctrl O',
      'Rechercher un dépôt à ouvrir: Ctrl P',
      'Fermer l’onglet: Ctrl W',
      'Aller à un onglet (de 1 à 9): Ctrl 1',
      'Paramètres: Ctrl ,',
      'Valider le commit, depuis son message: Ctrl Entrée'
    ]);
  });
});

describe('matchesShortcut', () => {
  it.each([
    ['Ctrl+K', press('k', { ctrlKey: true }), ['palette']],
    ['Ctrl+Shift+K (capital key value)', press('K', { ctrlKey: true, shiftKey: true }), ['push']],
    ['Ctrl+Shift+P', press('P', { ctrlKey: true, shiftKey: true }), ['paletteAlt']],
    ['Ctrl+P', press('p', { ctrlKey: true }), ['quickOpen']],
    ['Ctrl+Alt+K', press('k', { ctrlKey: true, altKey: true }), []],
    ['Ctrl+Meta+K', press('k', { ctrlKey: true, metaKey: true }), []],
    ['K alone', press('k'), []],
    ['F5', press('F5'), ['refresh']],
    ['Ctrl+F5', press('F5', { ctrlKey: true }), []],
    ['Shift+F5', press('F5', { shiftKey: true }), []],
    ['Ctrl+,', press(',', { ctrlKey: true }), ['settings']]
  ])('%s matches %j', (_, event, names) => {
    expect(matching(event)).toEqual(names);
  });

  it('matches Ctrl+Enter for the commit shortcut only with Ctrl', () => {
    expect(matchesShortcut(commitShortcut, press('Enter', { ctrlKey: true }))).toBe(true);
    expect(matchesShortcut(commitShortcut, press('Enter'))).toBe(false);
  });
});

describe('tabShortcut', () => {
  it('matches the physical digit key whatever character the layout gives it', () => {
    const first = tabShortcut(0)!;
    expect(first).toEqual({ key: '1', code: 'Digit1', ctrl: true });
    expect(matchesShortcut(first, press('&', { code: 'Digit1', ctrlKey: true }))).toBe(true);
    expect(matchesShortcut(first, press('1', { code: 'Numpad1', ctrlKey: true }))).toBe(false);
    expect(tabShortcut(8)).toEqual({ key: '9', code: 'Digit9', ctrl: true });
  });

  it.each([9, -1, 1.5, Number.NaN])('gives null for %s', (index) => {
    expect(tabShortcut(index)).toBeNull();
  });
});
