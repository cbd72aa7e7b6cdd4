import { StateEffect, StateField, type Extension, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, gutter, type ViewUpdate } from '@codemirror/view';
import { DiffRows, type DiffRowKind } from '$lib/logic/diff';
import { TextMarker, editorTheme, readOnly, visibleLineDecorations } from './editor';

/** Replaces the chosen rows held by the editor. */
export const setPicked = StateEffect.define<ReadonlySet<number>>();

export const pickedField = StateField.define<ReadonlySet<number>>({
  create: () => new Set(),
  update(value, transaction) {
    for (const effect of transaction.effects) if (effect.is(setPicked)) value = effect.value;
    return value;
  }
});

/**
 * Replaces the rows of the shown diff; sent with the change of the document to its new text, so
 * that a refreshed diff keeps its editor.
 */
export const setRows = StateEffect.define<DiffRows>();

const noRows = new DiffRows([]);
export const rowsField = StateField.define<DiffRows>({
  create: () => noRows,
  update(value, transaction) {
    for (const effect of transaction.effects) if (effect.is(setRows)) value = effect.value;
    return value;
  }
});

/** The rows of the diff the editor shows. */
export const rowsOf = (view: EditorView): DiffRows => view.state.field(rowsField);

export const rowsReplaced = (transaction: Transaction) => transaction.effects.some((effect) => effect.is(setRows));
const anyRowsReplaced = (update: ViewUpdate) => update.transactions.some(rowsReplaced);

const lineClasses: Record<DiffRowKind, string | null> = {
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

/** Row classes, and the chosen rows' overlay. */
function rowDecorations(): Extension {
  return visibleLineDecorations(
    (view, index) => {
      const kind = rowsOf(view).kind(index);
      const base = kind ? lineClasses[kind] : null;
      if (!base) return null;
      return lineDecoration(view.state.field(pickedField).has(index) ? `${base} diff-picked` : base);
    },
    (update) => anyRowsReplaced(update) || update.transactions.some((transaction) => transaction.effects.some((effect) => effect.is(setPicked)))
  );
}

function numberGutter(side: 'oldLine' | 'newLine'): Extension {
  return gutter({
    class: 'diff-number',
    lineMarker(view, line) {
      const index = view.state.doc.lineAt(line.from).number - 1;
      const rows = rowsOf(view);
      const number = side === 'oldLine' ? rows.oldLine(index) : rows.newLine(index);
      return number === null ? null : new TextMarker(String(number));
    },
    lineMarkerChange: anyRowsReplaced,
    initialSpacer: () => new TextMarker('9999')
  });
}

const plus = new TextMarker('+');
const minus = new TextMarker('−');
function signGutter(): Extension {
  return gutter({
    class: 'diff-sign',
    lineMarker(view, line) {
      const kind = rowsOf(view).kind(view.state.doc.lineAt(line.from).number - 1);
      return kind === 'added' ? plus : kind === 'removed' ? minus : null;
    },
    lineMarkerChange: anyRowsReplaced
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

/** Everything the editor of one diff needs but its document; `rows` and `picked` are the first shown. */
export function diffExtensions(
  rows: DiffRows,
  selectable: boolean,
  margin: Extension = [],
  picked: ReadonlySet<number> = new Set()
): Extension {
  return [
    readOnly,
    pickedField.init(() => picked),
    rowsField.init(() => rows),
    selectable ? [EditorView.editorAttributes.of({ class: 'diff-selectable' }), margin] : [],
    numberGutter('oldLine'),
    numberGutter('newLine'),
    signGutter(),
    rowDecorations(),
    editorTheme(22, 'var(--color-card)'),
    diffTheme
  ];
}
