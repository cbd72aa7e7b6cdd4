import { RangeSetBuilder, StateEffect, StateField, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, gutter, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { DiffRow } from '$lib/logic/diff';
import { TextMarker, editorTheme, readOnly } from './editor';

/** Replaces the chosen rows held by the editor. */
export const setPicked = StateEffect.define<ReadonlySet<number>>();

export const pickedField = StateField.define<ReadonlySet<number>>({
  create: () => new Set(),
  update(value, transaction) {
    for (const effect of transaction.effects) if (effect.is(setPicked)) value = effect.value;
    return value;
  }
});

const lineClasses: Record<DiffRow['kind'], string | null> = {
  added: 'diff-added',
  removed: 'diff-removed',
  hunk: 'diff-hunk',
  note: 'diff-note',
  context: null
};
const lineDecorations = new Map<string, Decoration>();
function lineDecoration(classes: string): Decoration {
  let decoration = lineDecorations.get(classes);
  if (!decoration) {
    decoration = Decoration.line({ class: classes });
    lineDecorations.set(classes, decoration);
  }
  return decoration;
}

/** Row classes for the visible lines only, so that a diff of any size costs a screenful. */
function rowDecorations(rows: readonly DiffRow[]): Extension {
  const build = (view: EditorView): DecorationSet => {
    const picked = view.state.field(pickedField);
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      let line = view.state.doc.lineAt(from);
      for (;;) {
        const index = line.number - 1;
        const kind = rows[index]?.kind;
        const base = kind ? lineClasses[kind] : null;
        const classes = base && picked.has(index) ? `${base} diff-picked` : base;
        if (classes) builder.add(line.from, line.from, lineDecoration(classes));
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
        const picked = update.transactions.some((transaction) => transaction.effects.some((effect) => effect.is(setPicked)));
        if (update.viewportChanged || update.docChanged || picked) this.decorations = build(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations }
  );
}

function numberGutter(rows: readonly DiffRow[], side: 'oldLine' | 'newLine'): Extension {
  return gutter({
    class: 'diff-number',
    lineMarker(view, line) {
      const number = rows[view.state.doc.lineAt(line.from).number - 1]?.[side];
      return number === null || number === undefined ? null : new TextMarker(String(number));
    },
    initialSpacer: () => new TextMarker('9999')
  });
}

const plus = new TextMarker('+');
const minus = new TextMarker('−');
function signGutter(rows: readonly DiffRow[]): Extension {
  return gutter({
    class: 'diff-sign',
    lineMarker(view, line) {
      const kind = rows[view.state.doc.lineAt(line.from).number - 1]?.kind;
      return kind === 'added' ? plus : kind === 'removed' ? minus : null;
    }
  });
}

const diffTheme = EditorView.theme({
  '.diff-number .cm-gutterElement': { minWidth: '32px', padding: '0 6px', textAlign: 'right', boxSizing: 'border-box' },
  '.diff-sign .cm-gutterElement': { width: '16px', textAlign: 'center' },
  '.diff-added': { backgroundColor: 'var(--color-tint-green)' },
  '.diff-removed': { backgroundColor: 'var(--color-tint-red)' },
  '.diff-hunk': { backgroundColor: 'var(--color-hover)', color: 'var(--color-text-faint)' },
  '.diff-note': { color: 'var(--color-text-muted)', fontStyle: 'italic' },
  '.diff-picked': { backgroundImage: 'linear-gradient(var(--color-accent-soft), var(--color-accent-soft))' },
  '&.diff-selectable .cm-gutters': { cursor: 'pointer', userSelect: 'none' }
});

/** Everything the editor of one diff needs but its document. */
export function diffExtensions(rows: readonly DiffRow[], selectable: boolean, margin: Extension = []): Extension {
  return [
    readOnly,
    pickedField,
    selectable ? [EditorView.editorAttributes.of({ class: 'diff-selectable' }), margin] : [],
    numberGutter(rows, 'oldLine'),
    numberGutter(rows, 'newLine'),
    signGutter(rows),
    rowDecorations(rows),
    editorTheme(22, 'var(--color-card)'),
    diffTheme
  ];
}
