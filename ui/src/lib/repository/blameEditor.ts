import type { Extension } from '@codemirror/state';
import { Decoration, EditorView, GutterMarker, gutter, lineNumbers } from '@codemirror/view';
import { relativeDate } from '$lib/logic/format';
import type { BlameLine } from '$lib/logic/types';
import { blameBlockStarts } from '$lib/logic/diff';
import { editorTheme, readOnly, visibleLineDecorations } from './editor';

/** The origin of a group of lines: its commit, author and date, on the group's first line. */
class OriginMarker extends GutterMarker {
  constructor(
    readonly line: BlameLine,
    readonly now: Date
  ) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof OriginMarker && other.line.commit === this.line.commit && other.line.author === this.line.author;
  }
  override toDOM(): Node {
    const cell = document.createElement('span');
    cell.className = 'blame-cell';
    const { shortId, author, timestamp, summary } = this.line;
    if (shortId === null) {
      const pending = document.createElement('em');
      pending.textContent = 'Pas encore validé';
      cell.append(pending);
      return cell;
    }
    cell.title = `${summary}\n${author}`;
    const id = document.createElement('span');
    id.className = 'blame-id';
    id.textContent = shortId;
    const who = document.createElement('span');
    who.className = 'blame-author';
    who.textContent = author;
    const when = document.createElement('span');
    when.className = 'blame-date';
    when.textContent = relativeDate(timestamp, this.now, true);
    cell.append(id, who, when);
    return cell;
  }
}

const groupLine = Decoration.line({ class: 'blame-group' });

/** A line above the first line of every group but the document's first. */
function groupDecorations(starts: ReadonlySet<number>): Extension {
  return visibleLineDecorations((_view, index) => (index > 0 && starts.has(index) ? groupLine : null));
}

const blameTheme = EditorView.theme({
  '.blame-origin .cm-gutterElement': {
    width: '280px',
    boxSizing: 'border-box',
    padding: '0 var(--space-2)',
    fontFamily: 'var(--font-sans)',
    cursor: 'pointer',
    userSelect: 'none',
    overflow: 'hidden'
  },
  '.blame-origin .cm-gutterElement:hover': { backgroundColor: 'var(--color-hover)' },
  '.blame-cell': { display: 'flex', gap: '8px', whiteSpace: 'nowrap', color: 'var(--color-text-muted)' },
  '.blame-cell em': { color: 'var(--color-text-faint)' },
  '.blame-id': { flex: 'none', fontFamily: 'var(--font-mono)', color: 'var(--color-accent)' },
  '.blame-author': { flex: '1 1 auto', minWidth: '0', overflow: 'hidden', textOverflow: 'ellipsis' },
  '.blame-date': { flex: 'none', color: 'var(--color-text-faint)' },
  '.blame-group': { boxShadow: 'inset 0 1px 0 var(--color-border)' },
  '.cm-lineNumbers .cm-gutterElement': { minWidth: '32px', textAlign: 'right', padding: '0 6px', boxSizing: 'border-box' }
});

export function blameExtensions(lines: readonly BlameLine[], now: Date, onreveal: (commit: string) => void): Extension {
  const starts = blameBlockStarts(lines);
  return [
    readOnly,
    gutter({
      class: 'blame-origin',
      lineMarker(view, line) {
        const index = view.state.doc.lineAt(line.from).number - 1;
        return starts.has(index) ? new OriginMarker(lines[index], now) : null;
      },
      domEventHandlers: {
        mousedown(view, line) {
          const commit = lines[view.state.doc.lineAt(line.from).number - 1]?.commit;
          if (!commit) return false;
          onreveal(commit);
          return true;
        }
      }
    }),
    lineNumbers(),
    groupDecorations(starts),
    editorTheme(20, 'var(--color-panel)'),
    blameTheme
  ];
}
