// Whether the window needs the application's own title bar, and the window's state for it.

import type { WindowGateway, WindowState } from '$lib/shell/gateways';

export class WindowFrame {
  custom = $state(false);
  maximized = $state(false);
  focused = $state(true);

  constructor(
    private readonly windowGateway: WindowGateway,
    custom: boolean
  ) {
    this.custom = custom;
  }

  /** Settles the frame from the window's decorations and follows its state; returns the stop. */
  start(): () => void {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    const apply = (state: WindowState) => {
      if (stopped) return;
      this.maximized = state.maximized;
      this.focused = state.focused;
    };
    void (async () => {
      try {
        if (await this.windowGateway.isDecorated()) {
          this.custom = false;
          return;
        }
        if (stopped) return;
        this.custom = true;
        apply(await this.windowGateway.state());
        if (stopped) return;
        const remove = await this.windowGateway.onStateChange(apply);
        // The stop may have been asked while the listener was being registered.
        if (stopped) remove();
        else unlisten = remove;
      } catch {
        // The frame keeps its last values.
      }
    })();
    return () => {
      stopped = true;
      unlisten?.();
      unlisten = null;
    };
  }

  minimize(): void {
    this.windowGateway.minimize().catch(() => {});
  }

  toggleMaximize(): void {
    this.windowGateway.toggleMaximize().catch(() => {});
  }

  close(): void {
    this.windowGateway.close().catch(() => {});
  }
}
