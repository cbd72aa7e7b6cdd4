// What the read-only diff and blame editors share: a document nobody can edit, gutter cells of
// plain text, and the vertical scroll position carried over when an editor is rebuilt.

import { EditorState, RangeSetBuilder, Text, type ChangeSpec, type Extension } from '@codemirror/state';
import { Decoration, EditorView, GutterMarker, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

/** Read-only and not editable: no caret, the text stays selectable. */
export const readOnly: Extension = [EditorState.readOnly.of(true), EditorView.editable.of(false)];

/**
 * The document of one row per given line, built from the lines themselves: no joined copy of a
 * large text, and a carriage return inside a line never splits it into two rows.
 */
export function documentOf(lines: readonly string[]): Text {
  return Text.of(lines.length > 0 ? (lines as string[]) : ['']);
}

/**
 * The change that turns `doc` into `documentOf(lines)`, touching only the lines between their
 * common start and common end: the editor keeps the rest of what it drew.
 */
export function lineChanges(doc: Text, lines: readonly string[]): ChangeSpec {
  const next = lines.length > 0 ? lines : [''];
  const before = doc.lines;
  const shorter = Math.min(before, next.length);
  let head = 0;
  while (head < shorter && doc.line(head + 1).text === next[head]) head++;
  let tail = 0;
  while (tail < shorter - head && doc.line(before - tail).text === next[next.length - 1 - tail]) tail++;
  const removed = before - head - tail;
  const inserted = next.slice(head, next.length - tail);
  if (removed === 0 && inserted.length === 0) return [];
  if (removed > 0 && inserted.length > 0) {
    return { from: doc.line(head + 1).from, to: doc.line(before - tail).to, insert: Text.of(inserted) };
  }
  if (removed > 0) {
    // Whole lines go with one of their line breaks: the one after them, or before the last line.
    if (tail > 0) return { from: doc.line(head + 1).from, to: doc.line(before - tail + 1).from };
    return { from: doc.line(head).to, to: doc.length };
  }
  if (tail > 0) return { from: doc.line(head + 1).from, insert: Text.of([...inserted, '']) };
  return { from: doc.length, insert: Text.of(['', ...inserted]) };
}

/** A gutter cell holding only text. */
export class TextMarker extends GutterMarker {
  constructor(readonly text: string) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof TextMarker && other.text === this.text;
  }
  override toDOM(): Node {
    return document.createTextNode(this.text);
  }
}

/** A scroll position and the key of the content it belongs to. */
export interface SavedScroll {
  key: string;
  top: number;
}

export function saveScroll(view: EditorView, key: string): SavedScroll {
  return { key, top: view.scrollDOM.scrollTop };
}

/** Writes a saved position back once the new editor has measured its content. */
export function restoreScroll(view: EditorView, saved: SavedScroll | null, key: string): void {
  if (!saved || saved.key !== key || saved.top === 0) return;
  const top = saved.top;
  view.requestMeasure({
    read: () => null,
    write: () => {
      view.scrollDOM.scrollTop = top;
    }
  });
}

/** The theme both editors start from; each adds its own line height and gutter colour. */
export function editorTheme(lineHeight: number, gutterBackground: string): Extension {
  return EditorView.theme({
    '&': {
      height: '100%',
      fontSize: 'var(--text-sm)',
      backgroundColor: 'transparent',
      color: 'var(--color-text)'
    },
    '&.cm-focused': { outline: 'none' },
    '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: `${lineHeight}px` },
    '.cm-content': { padding: '0', caretColor: 'transparent' },
    '.cm-line': { padding: '0 var(--space-3)' },
    '.cm-gutters': {
      backgroundColor: gutterBackground,
      color: 'var(--color-text-faint)',
      borderRight: '1px solid var(--color-border-subtle)'
    },
    '.cm-content ::selection, .cm-line::selection': { backgroundColor: 'var(--color-accent-soft)' }
  });
}

/**
 * Line decorations of the visible lines only, so that a document of any size costs a screenful;
 * rebuilt when the viewport moves or when `stale` says an update changed them.
 */
export function visibleLineDecorations(
  decorationOf: (view: EditorView, index: number) => Decoration | null,
  stale: (update: ViewUpdate) => boolean = () => false
): Extension {
  const build = (view: EditorView): DecorationSet => {
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      let line = view.state.doc.lineAt(from);
      for (;;) {
        const decoration = decorationOf(view, line.number - 1);
        if (decoration) builder.add(line.from, line.from, decoration);
        if (line.to >= to || line.number >= view.state.doc.lines) break;
        line = view.state.doc.line(line.number + 1);
      }
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (update.viewportChanged || update.docChanged || stale(update)) this.decorations = build(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations }
  );
}
