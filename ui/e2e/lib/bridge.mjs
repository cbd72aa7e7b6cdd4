// The test bridge: the real command table, services and asset table behind 127.0.0.1, with the
// desktop's window, dialogs, opener and notifications emulated.
import { spawn } from 'node:child_process';
import { Agent, request as httpRequest } from 'node:http';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// Under the bridge's keep-alive limit (its Keep-Alive answer header says which).
const idleClose = 2000;

const failure = (method, path, error) => new Error(`${method} ${path}: ${error.message} (${error.code ?? 'no cause'})`);

const withKeyring = join(dirname(fileURLToPath(import.meta.url)), '../../../scripts/with-keyring');

/**
 * With `keyring`, the bridge runs in a D-Bus session of its own with an unlocked gnome-keyring,
 * so that accounts can be connected and their tokens stored; both end with the bridge. `args`
 * are the bridge's own switches.
 */
export async function startBridge(executable, env, { keyring = false, args = [] } = {}) {
  const child = keyring
    ? spawn('dbus-run-session', ['--', 'bash', withKeyring, executable, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] })
    : spawn(executable, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    // A keyring's D-Bus session starts first; on a loaded machine that alone may take many seconds.
    const timer = setTimeout(() => reject(new Error(`the bridge did not start in 90 s: ${stderr}`)), 90_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the bridge ended with ${code}: ${stderr}`));
    });
  });
  const { url, token } = JSON.parse(first);
  return new Bridge(child, url, token, () => stderr);
}

class Bridge {
  constructor(child, url, token, stderr) {
    this.child = child;
    this.url = url;
    this.token = token;
    this.stderr = stderr;
    this.streams = [];
    // Calls reuse their connections: a new one per call cost more than the call itself. Idle
    // ones close here well before the bridge's own idle limit, so that neither end closes a
    // connection the other is about to use.
    this.agent = new Agent({ keepAlive: true, timeout: idleClose });
  }

  /** The answer's text, or an error for a failed request or a status other than 200. */
  requestText(method, path, body) {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const once = () =>
      new Promise((resolve, reject) => {
        const request = httpRequest(
          new URL(path, this.url),
          {
            method,
            agent: this.agent,
            headers: {
              'X-Wrenlock-Token': this.token,
              'Content-Type': 'application/json',
              ...(payload === undefined ? {} : { 'Content-Length': Buffer.byteLength(payload) })
            }
          },
          (response) => {
            const chunks = [];
            response.on('data', (chunk) => chunks.push(chunk));
            response.on('error', (error) => reject(failure(method, path, error)));
            response.on('end', () => {
              const text = Buffer.concat(chunks).toString('utf8');
              if (response.statusCode === 200) resolve(text);
              else reject(new Error(`${method} ${path}: ${response.statusCode} ${text}`));
            });
          }
        );
        request.on('error', (error) => reject(Object.assign(failure(method, path, error), {
            stale: request.reusedSocket && !request.res && (error.code === 'ECONNRESET' || error.code === 'EPIPE')
          })));
        request.end(payload);
      });
    // A kept-alive connection the bridge closed as idle just as this request went out: the bridge
    // never read it (it closes a connection only when idle, or after an answer saying so), so it
    // is sent again on a new connection. Any other failure is the caller's.
    return once().catch((error) => {
      if (!error.stale) throw error;
      return once();
    });
  }

  async request(method, path, body) {
    const text = await this.requestText(method, path, body);
    return text ? JSON.parse(text) : null;
  }

  /** `{ok}` or `{err}`, exactly what the page would get. */
  invoke(request) {
    return this.request('POST', '/invoke', request);
  }
  /** The same answer as its JSON text, for a runner that hands it on to the page unparsed. */
  invokeText(request) {
    return this.requestText('POST', '/invoke', request);
  }
  scriptDialogs(answers) {
    return this.request('POST', '/test/dialogs', answers);
  }
  dialogs() {
    return this.request('GET', '/test/dialogs');
  }
  log() {
    return this.request('GET', '/test/log');
  }
  shell() {
    return this.request('GET', '/test/shell');
  }
  pageDialog(kind, message) {
    return this.request('POST', '/test/page-dialog', { kind, message });
  }
  emit(event, payload) {
    return this.request('POST', '/test/emit', { event, payload });
  }
  setWindow(state) {
    return this.request('POST', '/test/window', state);
  }

  /** Reads the event stream and hands each event to `onEvent`, in order. */
  async listen(onEvent) {
    const controller = new AbortController();
    this.streams.push(controller);
    const response = await fetch(new URL(`/events?token=${this.token}`, this.url), { signal: controller.signal });
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    (async () => {
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n\n')) !== -1) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = block
            .split('\n')
            .filter((line) => line.startsWith('data:'))
            .map((line) => line.slice(5).trimStart())
            .join('\n');
          if (data) await onEvent(JSON.parse(data));
        }
      }
    })().catch(() => {});
  }

  async stop() {
    for (const stream of this.streams) stream.abort();
    this.agent.destroy();
    if (this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGTERM'), 3000);
    await exited;
    clearTimeout(timer);
  }
}
