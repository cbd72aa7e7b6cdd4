// The page's only door to the desktop shell. The shell (or the test runner) installs
// `window.__WRENLOCK_IPC__` before any page script runs; it is looked up at every call so that
// nothing is captured at import time.

/** What the shell installs on the window. */
export interface ShellBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  invokeBytes(cmd: string, bytes: Uint8Array): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload: unknown): void;
}

export type Unsubscribe = () => void;

/** What the gateways call: a command, a command with raw bytes, or an event subscription. */
export interface Ipc {
  invoke<T = unknown>(cmd: string, args: object): Promise<T>;
  invokeBytes<T = unknown>(cmd: string, bytes: Uint8Array): Promise<T>;
  /** Resolves once the shell has registered the listener; the function it yields removes it. */
  listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<Unsubscribe>;
}

declare global {
  interface Window {
    __WRENLOCK_IPC__?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const installed = typeof window === 'undefined' ? undefined : window.__WRENLOCK_IPC__;
  if (!installed) throw new Error('Wrenlock IPC is not installed in this page');
  return installed;
}

/** Subscribes through a given bridge; shared by the window IPC and by tests. */
export async function listenThrough<T>(
  shell: ShellBridge,
  event: string,
  callback: (payload: T) => void
): Promise<Unsubscribe> {
  let active = true;
  const id = await shell.listen(event, (payload) => {
    if (active) callback(payload as T);
  });
  return () => {
    if (!active) return;
    // Locally first: an emission already on its way must not reach the caller any more.
    active = false;
    shell.unlisten(event, id).catch(() => {});
  };
}

export const shellIpc: Ipc = {
  invoke<T>(cmd: string, args: object): Promise<T> {
    try {
      // The arguments travel as JSON; sent as plain data, because the web view's message channel
      // cannot copy a reactive proxy (a store's state) and the call would never be answered.
      return bridge().invoke(cmd, JSON.parse(JSON.stringify(args)) as object) as Promise<T>;
    } catch (error) {
      return Promise.reject(error);
    }
  },
  invokeBytes<T>(cmd: string, bytes: Uint8Array): Promise<T> {
    try {
      return bridge().invokeBytes(cmd, bytes) as Promise<T>;
    } catch (error) {
      return Promise.reject(error);
    }
  },
  listen<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
    try {
      return listenThrough(bridge(), event, callback);
    } catch (error) {
      return Promise.reject(error);
    }
  }
};

/**
 * Holds a subscription that may still be on its way. The returned function stops it whether or
 * not it has resolved yet: one that resolves after the stop is removed at once.
 */
export function holdSubscription(subscription: Promise<Unsubscribe>): Unsubscribe {
  let stopped = false;
  let unsubscribe: Unsubscribe | null = null;
  subscription.then(
    (remove) => {
      if (stopped) remove();
      else unsubscribe = remove;
    },
    () => {}
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unsubscribe?.();
  };
}
