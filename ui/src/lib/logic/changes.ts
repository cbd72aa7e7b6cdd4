// Grouping of the working tree's changed files, and the classification of a file by its path.

import { compareText } from './text';
import type { ChangesGrouping, FileChange } from './types';

/** The grouping choices, in menu order. */
export const changesGroupings: readonly { id: ChangesGrouping; label: string }[] = [
  { id: 'list', label: 'Liste' },
  { id: 'folder', label: 'Par dossier' },
  { id: 'status', label: 'Par statut' },
  { id: 'module', label: 'Par module' },
  { id: 'nature', label: 'Par nature' }
];

export function isChangesGrouping(id: unknown): id is ChangesGrouping {
  return changesGroupings.some((choice) => choice.id === id);
}

export type StatusCategory =
  | 'conflict'
  | 'modified'
  | 'added'
  | 'untracked'
  | 'renamed'
  | 'copied'
  | 'deleted'
  | 'typeChanged';

/** Status categories, in display order. */
export const statusCategories: readonly { id: StatusCategory; label: string }[] = [
  { id: 'conflict', label: 'En conflit' },
  { id: 'modified', label: 'Modifiés' },
  { id: 'added', label: 'Ajoutés' },
  { id: 'untracked', label: 'Non suivis' },
  { id: 'renamed', label: 'Renommés' },
  { id: 'copied', label: 'Copiés' },
  { id: 'deleted', label: 'Supprimés' },
  { id: 'typeChanged', label: 'Type modifié' }
];

export type NatureCategory = 'code' | 'tests' | 'configuration' | 'documentation' | 'resources' | 'generated';

/** Nature categories, in display order. */
export const natureCategories: readonly { id: NatureCategory; label: string }[] = [
  { id: 'code', label: 'Code' },
  { id: 'tests', label: 'Tests' },
  { id: 'configuration', label: 'Configuration' },
  { id: 'documentation', label: 'Documentation' },
  { id: 'resources', label: 'Ressources' },
  { id: 'generated', label: 'Fichiers générés' }
];

export const rootModuleLabel = 'Racine du dépôt';

export interface ChangeEntry {
  file: FileChange;
  /** Last path component. */
  name: string;
  /** The path before the last "/": relative to the module in module groups, empty in folder groups. */
  directory: string;
}

export type ChangeGroupKind = 'root' | 'folder' | 'status' | 'module' | 'nature';

export interface ChangeGroup {
  /** Unique within one tree. */
  key: string;
  kind: ChangeGroupKind;
  /** The category id of status and nature groups. */
  category: StatusCategory | NatureCategory | null;
  label: string;
  groups: ChangeGroup[];
  entries: ChangeEntry[];
  /** Every file under the group: the child groups' files in their order, then the own entries. */
  files: FileChange[];
  additions: number;
  deletions: number;
  collapsedByDefault: boolean;
}

/**
 * One display row. `parent` is the key of the enclosing group; `position` (from 1) and `siblings`
 * place the row among its parent's shown children, for a tree whose rows are not all in the page.
 */
export type ChangeRow =
  | { kind: 'group'; group: ChangeGroup; depth: number; expanded: boolean; parent: string | null; position: number; siblings: number }
  | { kind: 'file'; entry: ChangeEntry; depth: number; parent: string | null; position: number; siblings: number };

// Classification tables, all in lower case.
const moduleContainers = new Set(['apps', 'crates', 'libs', 'modules', 'packages', 'plugins', 'projects', 'services']);
const lockFiles = new Set([
  'bun.lockb',
  'cargo.lock',
  'composer.lock',
  'flake.lock',
  'gemfile.lock',
  'go.sum',
  'package-lock.json',
  'packages.lock.json',
  'pnpm-lock.yaml',
  'poetry.lock',
  'podfile.lock',
  'pubspec.lock',
  'uv.lock',
  'yarn.lock'
]);
const generatedFolders = new Set(['__generated__', 'dist', 'generated', 'node_modules', 'target']);
const testFolders = new Set(['__mocks__', '__tests__', 'e2e', 'fixtures', 'spec', 'specs', 'test', 'tests']);
const documentationFolders = new Set(['doc', 'docs', 'documentation']);
const documentationExtensions = new Set(['adoc', 'markdown', 'md', 'mdx', 'rst', 'txt']);
const documentationNames = [
  'readme',
  'changelog',
  'changes',
  'license',
  'licence',
  'copying',
  'notice',
  'authors',
  'contributing',
  'code_of_conduct',
  'security'
];
const resourceExtensions = new Set([
  'avif', 'bmp', 'eot', 'gif', 'icns', 'ico', 'jpeg', 'jpg', 'mov', 'mp3', 'mp4', 'ogg', 'otf',
  'pdf', 'png', 'psd', 'svg', 'tif', 'tiff', 'ttf', 'wav', 'webm', 'webp', 'woff', 'woff2'
]);
const configurationExtensions = new Set([
  'cfg', 'conf', 'env', 'ini', 'json', 'json5', 'jsonc', 'plist', 'properties', 'toml', 'xml', 'yaml', 'yml'
]);
const configurationNames = new Set(['dockerfile', 'justfile', 'makefile', 'procfile', 'vagrantfile']);
const configurationFolders = new Set(['.cargo', '.github', '.idea', '.vscode']);

const generatedSuffix = /(?:\.g|\.pb|_pb2|\.generated)\.[a-z0-9]+$/;
const testSuffix = /[._](?:test|spec)\.[^.]+$/;
const testPython = /^test_.+\.py$/;
const toolConfig = /\.config\.(?:js|ts|cjs|mjs|cts|mts)$/;

/** The text after the last "." of a file name, unless that dot is its first character. */
function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : null;
}

export function natureOf(path: string): NatureCategory {
  const parts = path.toLowerCase().split('/');
  const name = parts.pop() ?? '';
  const inFolder = (folders: Set<string>) => parts.some((folder) => folders.has(folder));
  const extension = extensionOf(name);

  if (
    lockFiles.has(name) ||
    name.endsWith('.min.js') ||
    name.endsWith('.min.css') ||
    name.endsWith('.map') ||
    name.endsWith('.snap') ||
    generatedSuffix.test(name) ||
    inFolder(generatedFolders)
  ) {
    return 'generated';
  }
  if (inFolder(testFolders) || testSuffix.test(name) || testPython.test(name) || name === 'tests.rs' || name === 'test.rs') {
    return 'tests';
  }
  if (
    inFolder(documentationFolders) ||
    (extension !== null && documentationExtensions.has(extension)) ||
    documentationNames.some((doc) => name === doc || name.startsWith(doc + '.'))
  ) {
    return 'documentation';
  }
  if (extension !== null && resourceExtensions.has(extension)) return 'resources';
  if (
    name.startsWith('.') ||
    (extension !== null && configurationExtensions.has(extension)) ||
    configurationNames.has(name) ||
    toolConfig.test(name) ||
    inFolder(configurationFolders)
  ) {
    return 'configuration';
  }
  return 'code';
}

export function statusCategoryOf(file: FileChange): StatusCategory {
  if (file.conflicted) return 'conflict';
  if (file.untracked) return 'untracked';
  return file.status;
}

/** The module of a path: the first folder, or the first two under a container such as packages/. */
export function moduleOf(path: string): string {
  const folders = path.split('/');
  folders.pop();
  if (folders.length === 0) return '';
  if (folders.length >= 2 && moduleContainers.has(folders[0].toLowerCase())) return folders[0] + '/' + folders[1];
  return folders[0];
}

/** Group actions on a selection skip conflicted files: they are resolved one by one. */
export function withoutConflicts(files: readonly FileChange[]): FileChange[] {
  return files.filter((file) => !file.conflicted);
}

export function splitPath(path: string): { name: string; directory: string } {
  const slash = path.lastIndexOf('/');
  if (slash < 0) return { name: path, directory: '' };
  return { name: path.slice(slash + 1), directory: path.slice(0, slash) };
}

function entryOf(file: FileChange): ChangeEntry {
  const { name, directory } = splitPath(file.path);
  return { file, name, directory };
}

function makeGroup(
  key: string,
  kind: ChangeGroupKind,
  category: StatusCategory | NatureCategory | null,
  label: string,
  groups: ChangeGroup[],
  entries: ChangeEntry[]
): ChangeGroup {
  const files: FileChange[] = [];
  let additions = 0;
  let deletions = 0;
  for (const group of groups) {
    for (const file of group.files) files.push(file);
    additions += group.additions;
    deletions += group.deletions;
  }
  for (const entry of entries) {
    files.push(entry.file);
    additions += entry.file.additions ?? 0;
    deletions += entry.file.deletions ?? 0;
  }
  return {
    key,
    kind,
    category,
    label,
    groups,
    entries,
    files,
    additions,
    deletions,
    collapsedByDefault: kind === 'nature' && category === 'generated'
  };
}

function categoryGroups<C extends StatusCategory | NatureCategory>(
  files: readonly FileChange[],
  kind: 'status' | 'nature',
  table: readonly { id: C; label: string }[],
  categoryOf: (file: FileChange) => C
): ChangeGroup[] {
  const buckets = new Map<C, ChangeEntry[]>();
  for (const file of files) {
    const category = categoryOf(file);
    let bucket = buckets.get(category);
    if (!bucket) buckets.set(category, (bucket = []));
    bucket.push(entryOf(file));
  }
  const groups: ChangeGroup[] = [];
  for (const { id, label } of table) {
    const bucket = buckets.get(id);
    if (bucket) groups.push(makeGroup(kind + ':' + id, kind, id, label, [], bucket));
  }
  return groups;
}

function moduleGroups(files: readonly FileChange[]): ChangeGroup[] {
  const buckets = new Map<string, ChangeEntry[]>();
  for (const file of files) {
    const module = moduleOf(file.path);
    let bucket = buckets.get(module);
    if (!bucket) buckets.set(module, (bucket = []));
    const { name, directory } = splitPath(file.path);
    // The module is a prefix of the directory: what is left is relative to it.
    const relative = module === '' ? directory : directory.slice(module.length + 1);
    bucket.push({ file, name, directory: relative });
  }
  const modules = [...buckets.keys()].filter((module) => module !== '').sort(compareText);
  if (buckets.has('')) modules.push('');
  return modules.map((module) =>
    makeGroup('module:' + module, 'module', null, module === '' ? rootModuleLabel : module, [], buckets.get(module)!)
  );
}

interface FolderNode {
  folders: Map<string, FolderNode>;
  files: ChangeEntry[];
}

function folderNode(): FolderNode {
  return { folders: new Map(), files: [] };
}

const byName = (a: ChangeEntry, b: ChangeEntry) => compareText(a.name, b.name);

function folderGroup(name: string, start: FolderNode, parentPath: string): ChangeGroup {
  let label = name;
  let node = start;
  // A chain of folders holding nothing but one sub-folder becomes a single group.
  while (node.files.length === 0 && node.folders.size === 1) {
    const [childName, child] = node.folders.entries().next().value!;
    label += '/' + childName;
    node = child;
  }
  const path = parentPath === '' ? label : parentPath + '/' + label;
  return makeGroup('folder:' + path, 'folder', null, label, folderGroups(node, path), node.files.sort(byName));
}

function folderGroups(node: FolderNode, path: string): ChangeGroup[] {
  return [...node.folders.keys()].sort(compareText).map((name) => folderGroup(name, node.folders.get(name)!, path));
}

function folderTree(files: readonly FileChange[]): ChangeGroup {
  const root = folderNode();
  const rootEntries: ChangeEntry[] = [];
  for (const file of files) {
    const parts = file.path.split('/');
    const name = parts.pop()!;
    if (parts.length === 0) {
      rootEntries.push({ file, name, directory: '' });
      continue;
    }
    let node = root;
    for (const part of parts) {
      let child = node.folders.get(part);
      if (!child) node.folders.set(part, (child = folderNode()));
      node = child;
    }
    node.files.push({ file, name, directory: '' });
  }
  rootEntries.sort((a, b) => compareText(a.file.path, b.file.path));
  return makeGroup('', 'root', null, '', folderGroups(root, ''), rootEntries);
}

export function groupChanges(files: readonly FileChange[], grouping: ChangesGrouping): ChangeGroup {
  switch (grouping) {
    case 'folder':
      return folderTree(files);
    case 'status':
      return makeGroup('', 'root', null, '', categoryGroups(files, 'status', statusCategories, statusCategoryOf), []);
    case 'nature':
      return makeGroup(
        '',
        'root',
        null,
        '',
        categoryGroups(files, 'nature', natureCategories, (file) => natureOf(file.path)),
        []
      );
    case 'module':
      return makeGroup('', 'root', null, '', moduleGroups(files), []);
    case 'list':
    default:
      return makeGroup('', 'root', null, '', [], files.map(entryOf));
  }
}

/** Display rows, depth first: a node's groups (with their content when expanded), then its files. */
export function flattenChangeGroups(root: ChangeGroup, isExpanded: (group: ChangeGroup) => boolean): ChangeRow[] {
  const rows: ChangeRow[] = [];
  const visit = (node: ChangeGroup, depth: number, parent: string | null) => {
    const siblings = node.groups.length + node.entries.length;
    let position = 0;
    for (const group of node.groups) {
      const expanded = isExpanded(group);
      rows.push({ kind: 'group', group, depth, expanded, parent, position: ++position, siblings });
      if (expanded) visit(group, depth + 1, group.key);
    }
    for (const entry of node.entries) rows.push({ kind: 'file', entry, depth, parent, position: ++position, siblings });
  };
  visit(root, 0, null);
  return rows;
}
