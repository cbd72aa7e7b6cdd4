// The sidebar's own state, and the content the repository view lends it.

import type { Snippet } from 'svelte';

export class ShellState {
  collapsed = $state(false);
  sidebarSections = $state.raw<Snippet | null>(null);

  /** Lends content to the sidebar; the returned remover does nothing once other content has
   * replaced it, so a view being left cannot remove the sections of the view that follows. */
  provideSections(content: Snippet): () => void {
    this.sidebarSections = content;
    return () => {
      if (this.sidebarSections === content) this.sidebarSections = null;
    };
  }
}
