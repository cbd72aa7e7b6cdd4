import { describe, expect, it } from 'vitest';
import {
  flattenChangeGroups,
  groupChanges,
  isChangesGrouping,
  moduleOf,
  natureOf,
  splitPath,
  statusCategoryOf,
  withoutConflicts,
  type ChangeGroup
} from './changes';
import { fileChange } from './testFixtures';
import type { ChangesGrouping } from './types';

const labels = (groups: ChangeGroup[]) => groups.map((group) => group.label);
const names = (group: ChangeGroup) => group.entries.map((entry) => entry.name);

describe('natureOf', () => {
  it.each([
    ['Cargo.lock', 'generated'],
    ['web/dist/app.js', 'generated'],
    ['docs/yarn.lock', 'generated'],
    ['assets/app.min.js', 'generated'],
    ['styles/site.min.css', 'generated'],
    ['app.js.map', 'generated'],
    ['src/__snapshots__/view.test.ts.snap', 'generated'],
    ['api/schema.pb.go', 'generated'],
    ['api/api_pb2.py', 'generated'],
    ['lib/parser.g.dart', 'generated'],
    ['src/types.generated.ts', 'generated'],
    ['target/debug/build.rs', 'generated'],
    ['node_modules/x/index.js', 'generated'],
    ['src/app.test.ts', 'tests'],
    ['src/app.spec.js', 'tests'],
    ['pkg/x_test.go', 'tests'],
    ['lib/y_spec.rb', 'tests'],
    ['test_util.py', 'tests'],
    ['test_.py', 'code'],
    ['tests.rs', 'tests'],
    ['src/test.rs', 'tests'],
    ['e2e/login.ts', 'tests'],
    ['test/Dockerfile', 'tests'],
    ['src/__mocks__/api.ts', 'tests'],
    ['README', 'documentation'],
    ['readme.md', 'documentation'],
    ['CHANGELOG.old', 'documentation'],
    ['docs/setup.txt', 'documentation'],
    ['docs/logo.png', 'documentation'],
    ['guide.rst', 'documentation'],
    ['LICENSE-MIT', 'code'],
    ['logo.svg', 'resources'],
    ['fonts/Inter.WOFF2', 'resources'],
    ['.gitignore', 'configuration'],
    ['.env', 'configuration'],
    ['Dockerfile', 'configuration'],
    ['Makefile', 'configuration'],
    ['vite.config.mts', 'configuration'],
    ['.github/workflows/ci.yml', 'configuration'],
    ['.vscode/launch.js', 'configuration'],
    ['package.json', 'configuration'],
    ['src/main.rs', 'code'],
    ['archive.tar.gz', 'code']
  ] as const)('%s is %s', (path, nature) => {
    expect(natureOf(path)).toBe(nature);
  });
});

describe('moduleOf', () => {
  it.each([
    ['README.md', ''],
    ['src/a/b.ts', 'src'],
    ['packages/web/src/x.ts', 'packages/web'],
    ['Packages/web/x.ts', 'Packages/web'],
    ['packages/x.ts', 'packages'],
    ['crates/core/lib.rs', 'crates/core'],
    ['docs/guide/intro.md', 'docs']
  ])('%s is in "%s"', (path, module) => {
    expect(moduleOf(path)).toBe(module);
  });
});

describe('small helpers', () => {
  it('splitPath splits at the last slash', () => {
    expect(splitPath('a/b/c.txt')).toEqual({ name: 'c.txt', directory: 'a/b' });
    expect(splitPath('c.txt')).toEqual({ name: 'c.txt', directory: '' });
  });

  it('statusCategoryOf: conflicted before untracked before the status', () => {
    expect(statusCategoryOf(fileChange('a', { conflicted: true, untracked: true, status: 'added' }))).toBe('conflict');
    expect(statusCategoryOf(fileChange('a', { untracked: true, status: 'added' }))).toBe('untracked');
    expect(statusCategoryOf(fileChange('a', { status: 'typeChanged' }))).toBe('typeChanged');
  });

  it('withoutConflicts keeps the order of the others', () => {
    const files = [fileChange('a'), fileChange('b', { conflicted: true }), fileChange('c')];
    expect(withoutConflicts(files).map((file) => file.path)).toEqual(['a', 'c']);
  });

  it('isChangesGrouping accepts the five ids only', () => {
    for (const id of ['list', 'folder', 'status', 'module', 'nature']) expect(isChangesGrouping(id)).toBe(true);
    for (const id of ['tree', '', null, 3, 'List']) expect(isChangesGrouping(id)).toBe(false);
  });
});

describe('groupChanges', () => {
  it('list keeps the given order, with name and directory', () => {
    const root = groupChanges([fileChange('z/b.ts'), fileChange('a.ts')], 'list');
    expect(root.groups).toEqual([]);
    expect(root.entries.map(({ name, directory }) => [name, directory])).toEqual([
      ['b.ts', 'z'],
      ['a.ts', '']
    ]);
  });

  it('status groups follow the category table, a conflicted untracked file under "En conflit"', () => {
    const root = groupChanges(
      [
        fileChange('d', { status: 'deleted' }),
        fileChange('n', { status: 'added', untracked: true }),
        fileChange('c', { status: 'added', untracked: true, conflicted: true }),
        fileChange('m1'),
        fileChange('m2')
      ],
      'status'
    );
    expect(labels(root.groups)).toEqual(['En conflit', 'Modifiés', 'Non suivis', 'Supprimés']);
    expect(root.groups.map((group) => group.key)).toEqual([
      'status:conflict',
      'status:modified',
      'status:untracked',
      'status:deleted'
    ]);
    expect(root.groups[0]).toMatchObject({ kind: 'status', category: 'conflict', collapsedByDefault: false });
    expect(names(root.groups[1])).toEqual(['m1', 'm2']);
  });

  it('nature groups: only "Fichiers générés" starts collapsed', () => {
    const root = groupChanges(
      [fileChange('yarn.lock'), fileChange('src/a.ts'), fileChange('README.md'), fileChange('src/a.test.ts')],
      'nature'
    );
    expect(labels(root.groups)).toEqual(['Code', 'Tests', 'Documentation', 'Fichiers générés']);
    expect(root.groups.map((group) => group.collapsedByDefault)).toEqual([false, false, false, true]);
    expect(root.groups[3]).toMatchObject({ key: 'nature:generated', category: 'generated' });
  });

  it('module groups: collator order (b2 before b10, Apps equal to apps), the root module last', () => {
    const root = groupChanges(
      [
        fileChange('top.txt'),
        fileChange('zeta/x.ts'),
        fileChange('packages/b10/src/main.ts'),
        fileChange('packages/b2/index.ts'),
        fileChange('Apps/x.ts'),
        fileChange('apps/y.ts'),
        fileChange('école/z.ts')
      ],
      'module'
    );
    expect(labels(root.groups)).toEqual(['Apps', 'apps', 'école', 'packages/b2', 'packages/b10', 'zeta', 'Racine du dépôt']);
    expect(root.groups.at(-1)!.key).toBe('module:');
    const b10 = root.groups.find((group) => group.key === 'module:packages/b10')!;
    expect(b10.entries[0]).toMatchObject({ name: 'main.ts', directory: 'src' });
    expect(root.groups[0].entries[0]).toMatchObject({ name: 'x.ts', directory: '' });
  });

  it('folder groups merge chains of empty folders and sort with the collator', () => {
    const root = groupChanges(
      [
        fileChange('a/b/e.txt', { additions: 2, deletions: 1 }),
        fileChange('a/b/c/d.txt', { additions: 5, deletions: null }),
        fileChange('Z.md'),
        fileChange('b.md'),
        fileChange('src/f10.ts'),
        fileChange('src/f2.ts')
      ],
      'folder'
    );
    expect(names(root)).toEqual(['b.md', 'Z.md']);
    expect(labels(root.groups)).toEqual(['a/b', 'src']);
    const ab = root.groups[0];
    expect(ab).toMatchObject({ key: 'folder:a/b', kind: 'folder', additions: 7, deletions: 1 });
    expect(ab.groups.map((group) => [group.key, group.label])).toEqual([['folder:a/b/c', 'c']]);
    expect(names(ab.groups[0])).toEqual(['d.txt']);
    expect(ab.entries).toEqual([expect.objectContaining({ name: 'e.txt', directory: '' })]);
    // Child groups' files first, then the own entries.
    expect(ab.files.map((file) => file.path)).toEqual(['a/b/c/d.txt', 'a/b/e.txt']);
    expect(names(root.groups[1])).toEqual(['f2.ts', 'f10.ts']);
    expect(root.files.map((file) => file.path)).toEqual([
      'a/b/c/d.txt',
      'a/b/e.txt',
      'src/f2.ts',
      'src/f10.ts',
      'b.md',
      'Z.md'
    ]);
    expect([root.additions, root.deletions]).toEqual([11, 1]);
  });

  it('does not change the list it is given', () => {
    const files = [fileChange('b/x'), fileChange('a/y')];
    const copy = structuredClone(files);
    for (const grouping of ['folder', 'module', 'status', 'nature', 'list'] as const) groupChanges(files, grouping);
    expect(files).toEqual(copy);
  });

  it.each(['list', 'folder', 'status', 'module', 'nature'] as ChangesGrouping[])(
    'an empty list gives an empty root under %s',
    (grouping) => {
      expect(groupChanges([], grouping)).toEqual({
        key: '',
        kind: 'root',
        category: null,
        label: '',
        groups: [],
        entries: [],
        files: [],
        additions: 0,
        deletions: 0,
        collapsedByDefault: false
      });
    }
  );
});

describe('flattenChangeGroups', () => {
  const root = groupChanges(
    [fileChange('loose.txt'), fileChange('a/b/c/d.txt'), fileChange('a/b/e.txt'), fileChange('x/y.txt')],
    'folder'
  );

  it('puts groups before loose files, depth first', () => {
    const rows = flattenChangeGroups(root, () => true);
    expect(rows.map((row) => (row.kind === 'group' ? `G${row.depth}:${row.group.label}` : `F${row.depth}:${row.entry.name}@${row.parent}`))).toEqual([
      'G0:a/b',
      'G1:c',
      'F2:d.txt@folder:a/b/c',
      'F1:e.txt@folder:a/b',
      'G0:x',
      'F1:y.txt@folder:x',
      'F0:loose.txt@null'
    ]);
  });

  it('places each row among its parent\'s children (parent, position, siblings)', () => {
    const rows = flattenChangeGroups(root, () => true);
    expect(rows.map((row) => `${row.parent}:${row.position}/${row.siblings}`)).toEqual([
      'null:1/3',
      'folder:a/b:1/2',
      'folder:a/b/c:1/1',
      'folder:a/b:2/2',
      'null:2/3',
      'folder:x:1/1',
      'null:3/3'
    ]);
  });

  it('leaves out the content of a closed group and asks for every shown group', () => {
    const asked: string[] = [];
    const rows = flattenChangeGroups(root, (group) => (asked.push(group.key), group.key !== 'folder:a/b'));
    expect(asked).toEqual(['folder:a/b', 'folder:x']);
    expect(rows.map((row) => (row.kind === 'group' ? [row.group.key, row.expanded] : row.entry.name))).toEqual([
      ['folder:a/b', false],
      ['folder:x', true],
      'y.txt',
      'loose.txt'
    ]);
  });
});
