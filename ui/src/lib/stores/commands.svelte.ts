// The command palette's entries, and the keyboard shortcuts attached to them.

import { matchesShortcut, type Shortcut, type ShortcutEvent } from '$lib/logic/shortcuts';
import type { RepositoryIcon } from '$lib/logic/types';

export interface PaletteCommand {
  id: string;
  label: string;
  group: string;
  icon?: RepositoryIcon | null;
  shortcut?: Shortcut;
  /** Absent: always enabled. */
  enabled?: () => boolean;
  run: () => void;
}

function isEnabled(command: PaletteCommand): boolean {
  return command.enabled ? command.enabled() : true;
}

export class CommandRegistry {
  /** The entries of the page shown; the repository view sets them while it is shown. */
  page = $state.raw<PaletteCommand[]>([]);
  /** The application's entries, set by the root. */
  app = $state.raw<PaletteCommand[]>([]);
  paletteOpen = $state(false);

  constructor(readonly mac: boolean) {}

  /** Page entries before application entries, only the enabled ones. */
  get available(): PaletteCommand[] {
    return [...this.page, ...this.app].filter(isEnabled);
  }

  /** Runs the first entry whose shortcut matches, when enabled; true when one matched, enabled
   * or not, so that the key goes no further. */
  handleKey(event: ShortcutEvent): boolean {
    const command = this.#matching(event);
    if (!command) return false;
    if (isEnabled(command)) command.run();
    return true;
  }

  /** Whether some entry's shortcut matches, enabled or not; runs nothing. */
  takes(event: ShortcutEvent): boolean {
    return this.#matching(event) !== undefined;
  }

  #matching(event: ShortcutEvent): PaletteCommand | undefined {
    return [...this.page, ...this.app].find((entry) => entry.shortcut && matchesShortcut(entry.shortcut, event));
  }
}
