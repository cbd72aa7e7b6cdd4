// Choosing diff lines in the editor's margin: a press on a hunk header takes its changed lines, a
// press on a changed line starts a drag that chooses (or unchooses) every changed line it passes,
// Shift extends from the last line pressed. The editor shows the chosen set it is given; this
// only reports the set it wants next.

import type { StateEffectType, StateField, Extension, Transaction } from '@codemirror/state';
import { EditorView, GutterMarker, ViewPlugin, gutter, type PluginValue, type ViewUpdate } from '@codemirror/view';
import { selectRowRange, toggleHunkRows } from '$lib/logic/diff';
import { rowsOf, rowsReplaced } from './diffEditor';

class PickMark extends GutterMarker {
  constructor(readonly picked: boolean) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof PickMark && other.picked === this.picked;
  }
  override toDOM(): Node {
    const mark = document.createElement('div');
    mark.className = this.picked ? 'diff-pick-mark picked' : 'diff-pick-mark';
    return mark;
  }
}

const freeMark = new PickMark(false);
const pickedMark = new PickMark(true);

const marginTheme = EditorView.theme({
  '.diff-pick .cm-gutterElement': { width: '8px', padding: '0', display: 'flex', justifyContent: 'center' },
  '.diff-pick-mark': { width: '3px', height: '100%', borderRadius: '1.5px' },
  '.cm-gutterElement:hover > .diff-pick-mark': { backgroundColor: 'var(--color-border)' },
  '.cm-gutterElement > .diff-pick-mark.picked': { backgroundColor: 'var(--color-accent-strong)' }
});

export interface MarginOptions {
  /** The chosen rows the editor shows. */
  field: StateField<ReadonlySet<number>>;
  /** The transaction effect that replaces them. */
  effect: StateEffectType<ReadonlySet<number>>;
  /** Asks the owner for a new chosen set. */
  report: (next: ReadonlySet<number>) => void;
}

interface Drag {
  select: boolean;
  base: ReadonlySet<number>;
  origin: number;
  last: number;
}

/** The pick gutter (first) and the press, drag and Shift handlers on every gutter. */
export function diffMargin({ field, effect, report }: MarginOptions): Extension {
  const replaced = (transaction: Transaction) => transaction.effects.some((e) => e.is(effect));

  const handlers = ViewPlugin.fromClass(
    class implements PluginValue {
      /** The row last pressed in this editor, where a Shift-press range starts. */
      anchor: number | null = null;
      drag: Drag | null = null;

      constructor(readonly view: EditorView) {
        view.dom.addEventListener('mousedown', this.down);
      }

      // A new diff in this editor starts afresh, as a new editor would: no anchor, no drag.
      update(update: ViewUpdate) {
        if (!update.transactions.some(rowsReplaced)) return;
        this.anchor = null;
        this.end();
      }

      rowAt(clientY: number): number {
        const block = this.view.lineBlockAtHeight(clientY - this.view.documentTop);
        const row = this.view.state.doc.lineAt(block.from).number - 1;
        return Math.max(0, Math.min(row, rowsOf(this.view).length - 1));
      }

      down = (event: MouseEvent) => {
        if (event.button !== 0 || !(event.target instanceof Element) || !event.target.closest('.cm-gutters')) return;
        const rows = rowsOf(this.view);
        const row = this.rowAt(event.clientY);
        const kind = rows.kind(row);
        const current = this.view.state.field(field);
        if (kind === 'hunk') {
          event.preventDefault();
          this.anchor = null;
          report(toggleHunkRows(rows, current, row));
          return;
        }
        if (!kind || !rows.isSelectable(row)) return;
        event.preventDefault();
        if (event.shiftKey && this.anchor !== null) {
          report(selectRowRange(rows, current, this.anchor, row, true));
          return;
        }
        const select = !current.has(row);
        this.anchor = row;
        this.end();
        this.drag = { select, base: current, origin: row, last: row };
        this.view.dom.addEventListener('mousemove', this.move);
        window.addEventListener('mouseup', this.up);
        report(selectRowRange(rows, current, row, row, select));
      };

      move = (event: MouseEvent) => {
        const drag = this.drag;
        if (!drag || (event.buttons & 1) === 0) return;
        const row = this.rowAt(event.clientY);
        if (row === drag.last) return;
        drag.last = row;
        // From the base each time: moving back gives the rows left behind their old state.
        report(selectRowRange(rowsOf(this.view), drag.base, drag.origin, row, drag.select));
      };

      up = () => this.end();

      end() {
        if (!this.drag) return;
        this.drag = null;
        this.view.dom.removeEventListener('mousemove', this.move);
        window.removeEventListener('mouseup', this.up);
      }

      destroy() {
        this.end();
        this.view.dom.removeEventListener('mousedown', this.down);
      }
    }
  );

  const pickGutter = gutter({
    class: 'diff-pick',
    lineMarker(view, line) {
      const index = view.state.doc.lineAt(line.from).number - 1;
      if (!rowsOf(view).isSelectable(index)) return null;
      return view.state.field(field).has(index) ? pickedMark : freeMark;
    },
    lineMarkerChange: (update) => update.transactions.some((transaction) => replaced(transaction) || rowsReplaced(transaction)),
    initialSpacer: () => freeMark
  });

  return [pickGutter, handlers, marginTheme];
}
