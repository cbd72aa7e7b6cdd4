// Installed in every test page before its own scripts, as the shell's initialisation script
// would: the same `window.__WRENLOCK_IPC__`, forwarding each call to the runner through a
// binding. The page itself never fetches, so the release CSP holds unchanged.
() => {
  const listeners = new Map();
  let next = 1;
  const settle = (answer) => ('ok' in answer ? answer.ok : Promise.reject(answer.err));
  // A runner may answer with the reply's JSON text, parsed here once as the shell's page does, or
  // with where to fetch that text: the binding's channel keeps copies of what it carries, which a
  // large answer would charge to the page.
  const unwrap = (reply) => {
    if (typeof reply === 'string') return settle(JSON.parse(reply));
    if (typeof reply.fetchReply === 'string') return fetch(reply.fetchReply).then((response) => response.text()).then((text) => settle(JSON.parse(text)));
    return settle(reply);
  };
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
