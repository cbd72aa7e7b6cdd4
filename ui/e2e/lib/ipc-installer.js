// Installed in every test page before its own scripts, as the shell's initialisation script
// would: the same `window.__WRENLOCK_IPC__`, forwarding each call to the runner through a
// binding. The page itself never fetches, so the release CSP holds unchanged.
() => {
  const listeners = new Map();
  let next = 1;
  const unwrap = (answer) => ('ok' in answer ? answer.ok : Promise.reject(answer.err));
  const base64 = (bytes) => {
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  };
  window.__WRENLOCK_IPC__ = {
    invoke: (cmd, args) => window.__wrenlockTestInvoke({ cmd, args }).then(unwrap),
    invokeBytes: (cmd, bytes) =>
      window.__wrenlockTestInvoke({ cmd, bytesBase64: base64(bytes) }).then(unwrap),
    listen: async (event, callback) => {
      const id = next++;
      listeners.set(id, { event, callback });
      return id;
    },
    unlisten: async (_event, id) => {
      listeners.delete(id);
    },
    emit: (event, payload) => {
      for (const listener of [...listeners.values()]) {
        if (listener.event === event) listener.callback(payload);
      }
    }
  };
};
