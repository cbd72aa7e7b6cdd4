import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { licenceNotices, npmPackages } from './licences.mjs';

const script = join(import.meta.dirname, 'licences.mjs');
let root: string;

afterEach(() => rmSync(root, { recursive: true, force: true }));

function write(path: string, text: string) {
  mkdirSync(dirname(join(root, path)), { recursive: true });
  writeFileSync(join(root, path), text);
}

// A lock file with a scoped package, a nested one, one without a licence file and one for
// another platform that npm did not install.
function fixture() {
  root = mkdtempSync(join(tmpdir(), 'licences-'));
  write('licences/wrenlock.txt', 'Conditions du programme\r\n');
  const packages: Record<string, object> = {
    '': { name: 'app', version: '1.0.0' },
    'node_modules/zeta': { version: '2.0.0', license: 'MIT' },
    'node_modules/@scope/alpha': { version: '1.1.0', license: 'Apache-2.0' },
    'node_modules/zeta/node_modules/inner': { version: '0.1.0', license: 'ISC' },
    'node_modules/bare': { version: '3.0.0', license: 'BSD-2-Clause' },
    'node_modules/@esbuild/win32-x64': { version: '0.25.0', license: 'MIT', optional: true }
  };
  write('package-lock.json', JSON.stringify({ lockfileVersion: 3, packages }));
  for (const path of Object.keys(packages).filter((path) => path && !path.includes('win32'))) write(`${path}/package.json`, '{}');
  write('node_modules/zeta/LICENSE', 'zeta licence');
  write('node_modules/zeta/licenses/README', 'not a licence file');
  write('node_modules/zeta/node_modules/inner/LICENCE.md', 'inner licence');
  write('node_modules/@scope/alpha/LICENSE-APACHE', 'apache text');
  write('node_modules/@scope/alpha/NOTICE', 'alpha notice');
  write('node_modules/@scope/alpha/licence-checker.js', 'code, not a licence');
}

describe('npm packages', () => {
  it('lists the installed packages of the lock file by name with their licence files only', () => {
    fixture();
    const listed = npmPackages(root).map((pkg) => [pkg.name, pkg.version, pkg.files.map((file) => file.slice(root.length + 1))]);
    expect(listed).toEqual([
      ['@scope/alpha', '1.1.0', ['node_modules/@scope/alpha/LICENSE-APACHE', 'node_modules/@scope/alpha/NOTICE']],
      ['bare', '3.0.0', []],
      ['inner', '0.1.0', ['node_modules/zeta/node_modules/inner/LICENCE.md']],
      ['zeta', '2.0.0', ['node_modules/zeta/LICENSE']]
    ]);
  });
});

describe('licence notices', () => {
  // dpkg-query -S answers: one owner with its architecture, several owners, and with merged /usr
  // the /lib form of a library resolved under /usr/lib.
  const query = (files: string[]) =>
    files
      .flatMap((file) =>
        file === '/usr/lib/x86_64-linux-gnu/libwlfoo.so.1.2'
          ? ['libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libwlfoo.so.1.2']
          : file === '/lib/x86_64-linux-gnu/libwlfake.so.1'
            ? ['zlib1g:amd64, zlib-extra: /lib/x86_64-linux-gnu/libwlfake.so.1']
            : []
      )
      .join('\n');

  it('puts the program first, then every package, then the copyright of each owner of a linked file', () => {
    fixture();
    write('doc/libfoo1/copyright', 'foo copyright');
    write('doc/zlib1g/copyright', 'zlib copyright');
    write('doc/zlib-extra/copyright', 'zlib copyright');
    const linked = ['/usr/lib/x86_64-linux-gnu/libwlfoo.so.1.2', '/usr/lib/x86_64-linux-gnu/libwlfake.so.1', '/opt/own/libself.so', root];
    const { text, inputs } = licenceNotices({ root, linked, query, docs: join(root, 'doc') });

    expect(text.startsWith('Conditions du programme\n\n')).toBe(true);
    expect(text).not.toContain('\r');
    const order = ['@scope/alpha 1.1.0 — Apache-2.0', 'apache text', 'alpha notice', 'bare 3.0.0', 'inner 0.1.0', 'zeta 2.0.0', 'libfoo1', 'zlib-extra', 'zlib1g'];
    const at = order.map((part) => text.indexOf(part));
    expect(at.every((index) => index > 0), JSON.stringify(at)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    expect(text).toContain('Le paquet ne fournit pas de fichier de licence ; licence déclarée : BSD-2-Clause.');
    expect(text).not.toMatch(/win32|not a licence file|code, not a licence/);
    // One copyright text for packages that share it.
    expect(text.split('zlib copyright').length - 1).toBe(1);
    expect(text).toContain('Mêmes conditions que zlib-extra.');
    expect(text).toContain('/opt/own/libself.so');
    expect(inputs).toEqual(expect.arrayContaining([join(root, 'doc/libfoo1/copyright'), join(root, 'node_modules/zeta/LICENSE')]));
  });

  it('writes a module whose default export is the text, and a depfile of every file read', async () => {
    root = mkdtempSync(join(tmpdir(), 'licences-'));
    const list = join(root, 'linked.txt');
    writeFileSync(list, `${root}\n`);
    const output = join(root, 'notices.js');
    execFileSync('node', [script, output, join(root, 'notices.d'), list]);
    const made = await import(pathToFileURL(output).href);
    const { text, inputs } = licenceNotices();
    expect(made.default).toBe(text);
    const depfile = readFileSync(join(root, 'notices.d'), 'utf8');
    expect(depfile.startsWith(`${output}: `)).toBe(true);
    for (const input of inputs) expect(depfile).toContain(input);
  });
});
