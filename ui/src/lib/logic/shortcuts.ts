// The interface's keyboard shortcuts: their keys, the matching rule and the key caps shown.

export interface Shortcut {
  /** The key value as the keyboard event reports it ("k", ",", "F5", "Enter"). */
  key: string;
  /** A physical key code ("Digit1"); when present it is matched instead of `key`. */
  code?: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

/** The parts of a keyboard event the matcher reads. */
export interface ShortcutEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export const shortcuts = {
  palette: { key: 'k', ctrl: true },
  paletteAlt: { key: 'p', ctrl: true, shift: true },
  search: { key: 'f', ctrl: true },
  settings: { key: ',', ctrl: true },
  open: { key: 'o', ctrl: true },
  quickOpen: { key: 'p', ctrl: true },
  closeTab: { key: 'w', ctrl: true },
  refresh: { key: 'F5' },
  newBranch: { key: 'b', ctrl: true },
  pull: { key: 'l', ctrl: true, shift: true },
  push: { key: 'k', ctrl: true, shift: true },
  stageAll: { key: 's', ctrl: true, shift: true },
  unstageAll: { key: 'u', ctrl: true, shift: true },
  toggleBottom: { key: 'j', ctrl: true }
} as const satisfies Record<string, Shortcut>;

export type ShortcutName = keyof typeof shortcuts;

/** Submits a form from its message fields. */
export const commitShortcut: Shortcut = { key: 'Enter', ctrl: true };

/** Ctrl and the digit of tab i + 1, matched by physical key so that every layout works. */
export function tabShortcut(index: number): Shortcut | null {
  if (!Number.isInteger(index) || index < 0 || index > 8) return null;
  const digit = String(index + 1);
  return { key: digit, code: 'Digit' + digit, ctrl: true };
}

/** The list of the settings section "Raccourcis", in its order. */
export const shortcutHelp: readonly { label: string; shortcut: Shortcut }[] = [
  { label: 'Ouvrir la palette de commandes', shortcut: shortcuts.palette },
  { label: 'Rechercher un commit', shortcut: shortcuts.search },
  { label: 'Relire le dépôt', shortcut: shortcuts.refresh },
  { label: 'Nouvelle branche', shortcut: shortcuts.newBranch },
  { label: 'Pull', shortcut: shortcuts.pull },
  { label: 'Push', shortcut: shortcuts.push },
  { label: 'Tout indexer', shortcut: shortcuts.stageAll },
  { label: 'Tout retirer de l’index', shortcut: shortcuts.unstageAll },
  { label: 'Afficher ou masquer le panneau du bas', shortcut: shortcuts.toggleBottom },
  { label: 'Ouvrir un dépôt', shortcut: shortcuts.open },
  { label: 'Rechercher un dépôt à ouvrir', shortcut: shortcuts.quickOpen },
  { label: 'Fermer l’onglet', shortcut: shortcuts.closeTab },
  { label: 'Aller à un onglet (de 1 à 9)', shortcut: { key: '1', ctrl: true } },
  { label: 'Paramètres', shortcut: shortcuts.settings },
  { label: 'Valider le commit, depuis son message', shortcut: commitShortcut }
];

export function matchesShortcut(shortcut: Shortcut, event: ShortcutEvent): boolean {
  if (event.metaKey) return false;
  if (event.ctrlKey !== (shortcut.ctrl ?? false)) return false;
  if (event.shiftKey !== (shortcut.shift ?? false) || event.altKey !== (shortcut.alt ?? false)) return false;
  if (shortcut.code !== undefined) return event.code === shortcut.code;
  // Shift turns "k" into "K": the key value is compared without case.
  return event.key.toLowerCase() === shortcut.key.toLowerCase();
}

/** The key caps, modifiers first: Ctrl, Alt, Maj, then the key. */
export function shortcutKeys(shortcut: Shortcut): string[] {
  const keys: string[] = [];
  if (shortcut.ctrl) keys.push('Ctrl');
  if (shortcut.alt) keys.push('Alt');
  if (shortcut.shift) keys.push('Maj');
  const key = shortcut.key;
  keys.push(key === 'Enter' ? 'Entrée' : [...key].length === 1 ? key.toUpperCase() : key);
  return keys;
}

/** The key caps joined by one space, as in menus and the palette (Ctrl Maj K). */
export function shortcutLabel(shortcut: Shortcut): string {
  return shortcutKeys(shortcut).join(' ');
}
