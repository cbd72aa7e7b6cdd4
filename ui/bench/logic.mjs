// Benchmarks of the interface's pure helpers. Each figure is a ratio against a peer doing the
// plainest form of the same work in the same run; one line per figure:
//   what: ours X ms, peer Y ms (peer), ratio Z
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));

// Vite compiles the TypeScript modules as they are, without the application's plugins.
const server = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] }
});

const { groupChanges } = await server.ssrLoadModule('/src/lib/logic/changes.ts');
const { flattenDiff } = await server.ssrLoadModule('/src/lib/logic/diff.ts');
const { collator } = await server.ssrLoadModule('/src/lib/logic/text.ts');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** Times both bodies alternately, so that drift of the machine weighs on both alike. */
function compare(runs, ours, peer) {
  const oursTimes = [];
  const peerTimes = [];
  for (let run = 0; run < runs; run++) {
    for (const [body, times] of run % 2 ? [[peer, peerTimes], [ours, oursTimes]] : [[ours, oursTimes], [peer, peerTimes]]) {
      // Each body starts on a collected heap: the other's garbage is not charged to it.
      globalThis.gc?.();
      const start = performance.now();
      body();
      times.push(performance.now() - start);
    }
  }
  return { ours: median(oursTimes), peer: median(peerTimes) };
}

function figure(what, { ours, peer }, note, goal) {
  const ratio = peer > 0 ? ours / peer : 0;
  console.log(`${what}: ours ${ours.toFixed(2)} ms, peer ${peer.toFixed(2)} ms (${note}), ratio ${ratio.toFixed(2)} (goal ≤ ${goal})`);
}

// A small deterministic generator: the same files on every run.
let seed = 20250311;
function random(n) {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return seed % n;
}

function changedFiles(count) {
  const roots = ['src', 'packages', 'apps', 'docs', 'tests', 'Lib', 'scripts', 'crates', 'École'];
  const words = ['core', 'ui', 'api', 'net', 'Store', 'view', 'model', 'util', 'parser', 'ä-b', 'v10', 'v2'];
  const extensions = ['ts', 'rs', 'md', 'json', 'svg', 'test.ts', 'lock', 'py'];
  const files = [];
  for (let i = 0; i < count; i++) {
    const depth = 1 + random(5);
    const parts = [roots[random(roots.length)]];
    for (let d = 1; d < depth; d++) parts.push(words[random(words.length)] + (random(3) === 0 ? String(random(20)) : ''));
    parts.push(`file${i}.${extensions[random(extensions.length)]}`);
    files.push({
      path: parts.join('/'),
      oldPath: null,
      status: 'modified',
      untracked: false,
      conflicted: false,
      additions: random(50),
      deletions: random(50)
    });
  }
  return files;
}

const files = changedFiles(2000);
const paths = files.map((file) => file.path);
const sortPaths = () => paths.slice().sort(collator.compare);
for (const grouping of ['folder', 'module']) {
  figure(
    `groupChanges by ${grouping}, 2000 files`,
    compare(41, () => groupChanges(files, grouping), sortPaths),
    'one collator sort of the paths',
    3
  );
}

function largeDiff(bytes) {
  const hunks = [];
  let size = 0;
  let line = 1;
  while (size < bytes) {
    const lines = [];
    for (let i = 0; i < 40; i++, line++) {
      const kind = i % 5 === 0 ? 'added' : i % 7 === 0 ? 'removed' : 'context';
      const content = `    let value_${line} = compute(${line}, "${'x'.repeat(random(80))}");`;
      size += content.length + 1;
      lines.push({ kind, oldLine: kind === 'added' ? null : line, newLine: kind === 'removed' ? null : line, content });
    }
    const header = `@@ -${line - 40},40 +${line - 40},40 @@ fn section_${hunks.length}()`;
    size += header.length + 1;
    hunks.push({ header, lines });
  }
  return hunks;
}

const hunks = largeDiff(64 * 1024 * 1024);
const joinLines = () => {
  const lines = [];
  for (const hunk of hunks) {
    lines.push(hunk.header);
    for (const line of hunk.lines) lines.push(line.content);
  }
  return lines.join('\n');
};
figure('flattenDiff, 64 MiB diff', compare(9, () => flattenDiff(hunks), joinLines), 'joining its lines', 1.5);

await server.close();
