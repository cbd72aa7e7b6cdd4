import { describe, expect, it, vi } from 'vitest';
import { WindowVisibility, type VisibilityDocument } from './windowVisibility.svelte';

function fakePage(hidden: boolean) {
  const target = new EventTarget();
  const page = {
    hidden,
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
    show(next: boolean) {
      page.hidden = !next;
      target.dispatchEvent(new Event('visibilitychange'));
    }
  };
  return page as typeof page & VisibilityDocument;
}

/** A "window-hidden" source whose registration settles when the test says. */
function fakeTray() {
  let callback: ((hidden: boolean) => void) | null = null;
  let settle: () => void = () => {};
  const removed = vi.fn();
  const events = {
    onWindowHidden: vi.fn((listener: (hidden: boolean) => void) => {
      callback = listener;
      return new Promise<() => void>((resolve) => (settle = () => resolve(removed)));
    })
  };
  return { events, removed, emit: (hidden: boolean) => callback?.(hidden), registered: async () => { settle(); await Promise.resolve(); } };
}

describe('WindowVisibility', () => {
  it('is hidden while the page is hidden or the window is in the tray, and only then', async () => {
    const page = fakePage(true);
    const tray = fakeTray();
    const visibility = new WindowVisibility(page);
    expect(visibility.hidden).toBe(true);
    visibility.listen(tray.events);
    await tray.registered();

    page.show(true);
    expect(visibility.hidden).toBe(false);
    tray.emit(true);
    expect([visibility.inTray, visibility.hidden]).toEqual([true, true]);
    page.show(false);
    tray.emit(false);
    expect(visibility.hidden).toBe(true);
    page.show(true);
    expect(visibility.hidden).toBe(false);
  });

  it('reads the page again when it starts listening', () => {
    const page = fakePage(false);
    const visibility = new WindowVisibility(page);
    page.hidden = true;
    visibility.listen(fakeTray().events);
    expect(visibility.documentHidden).toBe(true);
  });

  it('stops following both sources, also when stopped before the tray listener is registered', async () => {
    const page = fakePage(false);
    const tray = fakeTray();
    const visibility = new WindowVisibility(page);
    const stop = visibility.listen(tray.events);
    stop();
    await tray.registered();
    expect(tray.removed).toHaveBeenCalledTimes(1);
    page.show(false);
    expect(visibility.hidden).toBe(false);
  });

  it('works without a document (the watcher and tests run it headless)', () => {
    const visibility = new WindowVisibility(null);
    const tray = fakeTray();
    visibility.listen(tray.events);
    tray.emit(true);
    expect(visibility.hidden).toBe(true);
  });
});
