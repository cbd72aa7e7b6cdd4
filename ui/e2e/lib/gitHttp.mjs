// A smart-HTTP git server on 127.0.0.1 (lighttpd + git http-backend), as the network tests use:
// repositories under /git/ are open, those under /git/private/ ask for Basic credentials.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

export const httpUser = 'ana';
export const httpPassword = 's3cret-pass';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function accepts(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      fetch(`http://127.0.0.1:${port}/`).then(
        () => resolve(true),
        () => resolve(false)
      );
    });
    if (ok) return true;
    await new Promise((done) => setTimeout(done, 50));
  }
  return false;
}

export async function startGitHttpServer(folder, env) {
  const backend = join(execFileSync('git', ['--exec-path'], { env, encoding: 'utf8' }).trim(), 'git-http-backend');
  mkdirSync(join(folder, 'repos', 'private'), { recursive: true });
  mkdirSync(join(folder, 'www'), { recursive: true });
  writeFileSync(join(folder, 'users'), `${httpUser}:${httpPassword}\n`);
  const port = await freePort();
  const conf = join(folder, 'lighttpd.conf');
  writeFileSync(
    conf,
    `server.modules = ("mod_alias", "mod_setenv", "mod_auth", "mod_authn_file", "mod_cgi")
server.document-root = "${join(folder, 'www')}"
server.bind = "127.0.0.1"
server.port = ${port}
server.errorlog = "${join(folder, 'error.log')}"
auth.backend = "plain"
auth.backend.plain.userfile = "${join(folder, 'users')}"
alias.url = ("/git" => "${backend}")
$HTTP["url"] =~ "^/git" {
  cgi.assign = ("" => "")
  setenv.add-environment = ("GIT_PROJECT_ROOT" => "${join(folder, 'repos')}", "GIT_HTTP_EXPORT_ALL" => "1")
}
$HTTP["url"] =~ "^/git/private/" {
  auth.require = ("" => ("method" => "basic", "realm" => "git", "require" => "valid-user"))
}
`
  );
  const child = spawn('/usr/sbin/lighttpd', ['-D', '-f', conf], { stdio: 'ignore' });
  if (!(await accepts(port))) {
    child.kill('SIGKILL');
    throw new Error('lighttpd did not start');
  }
  return {
    /** Serves a bare copy of `source` under that name ("private/x.git" asks for credentials). */
    add(name, source) {
      const target = join(folder, 'repos', name);
      execFileSync('git', ['clone', '-q', '--bare', source, target], { env });
      execFileSync('git', ['-C', target, 'config', 'http.receivepack', 'true'], { env });
      return `http://127.0.0.1:${port}/git/${name}`;
    },
    stop() {
      child.kill('SIGTERM');
    }
  };
}

/** A TCP server that accepts connections and never answers: a transfer to it hangs until stopped. */
export async function startSilentServer() {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/never.git`,
    stop() {
      for (const socket of sockets) socket.destroy();
      server.close();
    }
  };
}
