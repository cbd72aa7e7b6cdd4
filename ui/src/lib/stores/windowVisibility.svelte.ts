// Whether the user can see the window: the page hidden (minimised, another workspace) or the
// window sent to the tray. The panel stores pause on it; the forge watcher never does.

import type { ChangeEvents } from '$lib/shell/gateways';
import { holdSubscription } from '$lib/shell/ipc';

/** What visibility needs of the page's document. */
export type VisibilityDocument = Pick<Document, 'hidden' | 'addEventListener' | 'removeEventListener'>;

function pageDocument(): VisibilityDocument | null {
  return typeof document === 'undefined' ? null : document;
}

export class WindowVisibility {
  documentHidden = $state(false);
  inTray = $state(false);

  constructor(private readonly page: VisibilityDocument | null = pageDocument()) {
    this.documentHidden = page?.hidden ?? false;
  }

  get hidden(): boolean {
    return this.documentHidden || this.inTray;
  }

  /** Follows the page's visibility and the tray's "window-hidden"; returns the stop. */
  listen(changeEvents: Pick<ChangeEvents, 'onWindowHidden'>): () => void {
    const page = this.page;
    const changed = () => {
      this.documentHidden = page?.hidden ?? false;
    };
    page?.addEventListener('visibilitychange', changed);
    // The page may have been hidden between construction and now.
    changed();
    const stopTray = holdSubscription(
      changeEvents.onWindowHidden((hidden) => {
        this.inTray = hidden === true;
      })
    );
    return () => {
      page?.removeEventListener('visibilitychange', changed);
      stopTray();
    };
  }
}
