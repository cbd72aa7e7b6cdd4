// Draws the lanes, branch-link stubs and dots of the visible history rows on one canvas.

import { branchColor, historyRowHeight, laneX } from '$lib/logic/graph';
import type { GraphRow } from '$lib/logic/types';

export interface GraphPalette {
  lanes: string[];
  card: string;
}

export function readPalette(element: Element): GraphPalette {
  const style = getComputedStyle(element);
  const lanes: string[] = [];
  for (let lane = 1; lane <= 8; lane++) lanes.push(style.getPropertyValue(`--color-lane-${lane}`).trim());
  return { lanes, card: style.getPropertyValue('--color-card').trim() };
}

/** Sizes the backing store to the element's size at the current pixel ratio, only when it changed. */
export function fitCanvas(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  const ratio = window.devicePixelRatio || 1;
  const backingWidth = Math.round(width * ratio);
  const backingHeight = Math.round(height * ratio);
  if (canvas.width !== backingWidth) canvas.width = backingWidth;
  if (canvas.height !== backingHeight) canvas.height = backingHeight;
  const context = canvas.getContext('2d');
  context?.setTransform(ratio, 0, 0, ratio, 0, 0);
  return context;
}

export interface GraphFrame {
  width: number;
  height: number;
  /** The content offset of the viewport's first pixel, in true row space. */
  top: number;
  first: number;
  end: number;
  row: (index: number) => GraphRow | undefined;
  /** The colour of every segment in single-branch mode (0 to 7), else null. */
  singleColor: number | null;
}

const linkColorOf = (branch: string | null) => (branch === null ? 7 : branchColor(branch) - 1);

export function drawGraph(context: CanvasRenderingContext2D, frame: GraphFrame, palette: GraphPalette): void {
  const { width, height, top, first, end, row, singleColor } = frame;
  const colour = (value: number) => palette.lanes[(singleColor ?? value) % 8];
  const rowHeight = historyRowHeight;
  context.clearRect(0, 0, width, height);
  context.lineWidth = 2;
  context.lineCap = 'round';

  for (let index = first; index < end; index++) {
    const graphRow = row(index);
    if (!graphRow) continue;
    const y0 = rowHeight * index - top;
    const yc = y0 + rowHeight / 2;
    const y1 = y0 + rowHeight;
    const xd = laneX(graphRow.lane);

    for (const through of graphRow.through) {
      const x = laneX(through.lane);
      if (x > width) continue;
      context.strokeStyle = colour(through.color);
      context.beginPath();
      context.moveTo(x, y0);
      context.lineTo(x, y1);
      context.stroke();
    }
    for (const into of graphRow.into) {
      const x = laneX(into.lane);
      context.strokeStyle = colour(into.color);
      context.beginPath();
      context.moveTo(x, y0);
      context.bezierCurveTo(x, y0 + 11.52, xd, yc - 7.92, xd, yc);
      context.stroke();
    }
    for (const out of graphRow.out) {
      const x = laneX(out.lane);
      context.strokeStyle = colour(out.color);
      context.beginPath();
      context.moveTo(xd, yc);
      context.bezierCurveTo(xd, yc + 7.92, x, y1 - 11.52, x, y1);
      context.stroke();
    }
    graphRow.links.slice(0, 3).forEach((link, k) => {
      const s = link.merged ? 1 : -1;
      const xl = 44 + 14 * k;
      context.strokeStyle = palette.lanes[linkColorOf(link.branch) % 8];
      context.beginPath();
      context.moveTo(xd, yc);
      context.bezierCurveTo(xd, yc + 13 * s, xl, yc + 7 * s, xl, yc + 20 * s);
      context.stroke();
      context.save();
      context.setLineDash([2, 3]);
      context.lineCap = 'butt';
      context.beginPath();
      context.moveTo(xl, yc + 20 * s);
      context.lineTo(xl, yc + 32 * s);
      context.stroke();
      context.restore();
    });
  }

  for (let index = first; index < end; index++) {
    const graphRow = row(index);
    if (!graphRow) continue;
    const yc = rowHeight * index - top + rowHeight / 2;
    context.beginPath();
    context.arc(laneX(graphRow.lane), yc, 6, 0, Math.PI * 2);
    context.fillStyle = colour(graphRow.color);
    context.fill();
    context.lineWidth = 2;
    context.strokeStyle = palette.card;
    context.stroke();
  }
}
