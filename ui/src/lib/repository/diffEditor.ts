import { StateEffect, StateField, type Extension } from '@codemirror/state';
import { Decoration, EditorView, gutter } from '@codemirror/view';
import type { DiffRowKind, DiffRows } from '$lib/logic/diff';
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
function rowDecorations(rows: DiffRows): Extension {
  return visibleLineDecorations(
    (view, index) => {
      const kind = rows.kind(index);
      const base = kind ? lineClasses[kind] : null;
      if (!base) return null;
      return lineDecoration(view.state.field(pickedField).has(index) ? `${base} diff-picked` : base);
    },
    (update) => update.transactions.some((transaction) => transaction.effects.some((effect) => effect.is(setPicked)))
  );
}

function numberGutter(rows: DiffRows, side: 'oldLine' | 'newLine'): Extension {
  return gutter({
    class: 'diff-number',
    lineMarker(view, line) {
      const index = view.state.doc.lineAt(line.from).number - 1;
      const number = side === 'oldLine' ? rows.oldLine(index) : rows.newLine(index);
      return number === null ? null : new TextMarker(String(number));
    },
    initialSpacer: () => new TextMarker('9999')
  });
}

const plus = new TextMarker('+');
const minus = new TextMarker('−');
function signGutter(rows: DiffRows): Extension {
  return gutter({
    class: 'diff-sign',
    lineMarker(view, line) {
      const kind = rows.kind(view.state.doc.lineAt(line.from).number - 1);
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
export function diffExtensions(rows: DiffRows, selectable: boolean, margin: Extension = []): Extension {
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
