// The licence notices shown by the about section: the program's own terms, then the licence files
// of every npm package of the lock file installed in node_modules, then the Debian copyright files
// of the libraries the program links. Offline: it reads only the disk and dpkg's database.
//   node scripts/licences.mjs OUTPUT.js DEPFILE [LINKED_LIST]
// OUTPUT.js is a script module whose default export is the text; DEPFILE lists every file read,
// so the build runs it again only when one of them changes. LINKED_LIST holds one linked library
// (or header of a header-only library) per line.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const rule = '='.repeat(78);

// LICENSE, LICENCE.md, COPYING.txt, NOTICE, LICENSE-MIT, LICENSE-APACHE-2.0…; not a script
// such as licence-checker.js.
const licenceFile = /^(licen[cs]es?|copying|notice)([-_][a-z0-9-]+(\.[0-9]+)*)?(\.(md|txt|markdown|rst))?$/i;

/** The lock file's installed packages, by name then version, with their licence files. */
export function npmPackages(root = ui) {
  const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));
  const packages = [];
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (!path) continue;
    const folder = join(root, path);
    // Optional packages for other platforms are in the lock file but never installed here.
    if (!existsSync(join(folder, 'package.json'))) continue;
    const name = entry.name ?? path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const files = readdirSync(folder, { withFileTypes: true })
      .filter((file) => file.isFile() && licenceFile.test(file.name))
      .map((file) => join(folder, file.name))
      .sort();
    packages.push({ name, version: entry.version ?? '', licence: entry.license ?? '', files });
  }
  return packages.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.version < b.version ? -1 : 1));
}

/** The Debian packages owning the given files, each with its copyright file when there is one. */
export function debianPackages(linked, { query = dpkgQuery, docs = '/usr/share/doc' } = {}) {
  const owners = new Map();
  // A folder (an include directory) belongs to many packages: only files name their owner.
  const resolved = linked.filter(Boolean).map((file) => (existsSync(file) ? realpathSync(file) : file));
  const files = [...new Set(resolved.filter((file) => !existsSync(file) || statSync(file).isFile()))];
  if (files.length === 0) return { packages: [], unowned: [] };
  const found = new Set();
  // With merged /usr, dpkg knows /lib/… while the resolved path is /usr/lib/…: ask for both.
  const aliases = new Map(files.filter((file) => /^\/usr\/(lib|lib64|bin|sbin)\//.test(file)).map((file) => [file.slice(4), file]));
  for (const line of query([...files, ...aliases.keys()]).split('\n')) {
    // "libgtk-3-0t64:amd64: /usr/lib/…/libgtk-3.so.0.2409.32", several owners separated by ", ".
    const at = line.lastIndexOf(': /');
    if (at < 0) continue;
    const file = line.slice(at + 2);
    found.add(aliases.get(file) ?? file);
    for (const owner of line.slice(0, at).split(', ')) {
      const name = owner.replace(/:[^:]+$/, '');
      if (!owners.has(name)) owners.set(name, join(docs, name, 'copyright'));
    }
  }
  const packages = [...owners]
    .sort(([a], [b]) => (a < b ? -1 : 1))
    .map(([name, copyright]) => ({ name, copyright: existsSync(copyright) ? realpathSync(copyright) : null }));
  return { packages, unowned: files.filter((file) => !found.has(file)) };
}

function dpkgQuery(files) {
  try {
    return execFileSync('dpkg-query', ['-S', ...files], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    // Exit status 1 with output: some files belong to no package; the others are still listed.
    if (typeof error.stdout === 'string') return error.stdout;
    return '';
  }
}

function section(title, body) {
  return `${rule}\n${title}\n${rule}\n\n${body.trimEnd()}\n\n`;
}

/** The whole text, and every file it was made from. */
export function licenceNotices({ root = ui, linked = [], query = dpkgQuery, docs = '/usr/share/doc' } = {}) {
  const inputs = [];
  const read = (file) => {
    inputs.push(file);
    return readFileSync(file, 'utf8').replace(/\r\n?/g, '\n');
  };
  let text = read(join(root, 'licences/wrenlock.txt')).trimEnd() + '\n\n';

  const npm = npmPackages(root);
  inputs.push(join(root, 'package-lock.json'));
  text += section('Composants de l’interface (paquets npm)', `${npm.length} paquets, chacun avec ses propres conditions.`);
  for (const pkg of npm) {
    const declared = pkg.licence ? ` — ${pkg.licence}` : '';
    const body = pkg.files.length
      ? pkg.files.map(read).join('\n\n')
      : `Le paquet ne fournit pas de fichier de licence${pkg.licence ? ` ; licence déclarée : ${pkg.licence}` : ''}.`;
    text += section(`${pkg.name} ${pkg.version}${declared}`, body);
  }

  const debian = debianPackages(linked, { query, docs });
  if (debian.packages.length || debian.unowned.length) {
    text += section('Bibliothèques du système (paquets Debian)', `${debian.packages.length} paquets liés au programme.`);
    // Packages built from one source share one copyright file: its text once, then a pointer.
    const first = new Map();
    for (const pkg of debian.packages) {
      const copyright = pkg.copyright ? read(pkg.copyright) : null;
      const same = copyright === null ? undefined : first.get(copyright);
      if (copyright !== null && same === undefined) first.set(copyright, pkg.name);
      const body = copyright === null ? 'Le paquet ne fournit pas de fichier de copyright.' : same ? `Mêmes conditions que ${same}.` : copyright;
      text += section(pkg.name, body);
    }
    for (const file of debian.unowned) text += section(file, 'Bibliothèque sans paquet Debian : voir sa propre distribution.');
  }
  return { text: text.trimEnd() + '\n', inputs };
}

export const moduleSource = (text) => `export default ${JSON.stringify(text)};\n`;

const escapeDep = (path) => path.replace(/([ #$])/g, '\\$1');

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [output, depfile, list] = process.argv.slice(2);
  if (!output || !depfile) {
    console.error('usage: node scripts/licences.mjs OUTPUT.js DEPFILE [LINKED_LIST]');
    process.exit(2);
  }
  const linked = list
    ? readFileSync(list, 'utf8')
        .split('\n')
        .map((line) => line.trim())
        .filter(Boolean)
    : [];
  const { text, inputs } = licenceNotices({ linked });
  writeFileSync(output + '.tmp', moduleSource(text));
  renameSync(output + '.tmp', output);
  writeFileSync(depfile, `${escapeDep(output)}: ${[...new Set(inputs)].map(escapeDep).join(' \\\n  ')}\n`);
}

/** Vite: `virtual:licence-notices` is the module the build made (`made`, by default
 * WRENLOCK_LICENCE_NOTICES), or else one gathered here from the npm packages alone. */
export function licenceNoticesPlugin(made = process.env.WRENLOCK_LICENCE_NOTICES) {
  const id = 'virtual:licence-notices';
  const gathered = '\0' + id;
  return {
    name: 'wrenlock-licence-notices',
    resolveId(source) {
      if (source === id) return made || gathered;
    },
    load(loaded) {
      if (loaded === gathered) return moduleSource(licenceNotices().text);
    }
  };
}
