// The list's motion, only where it can be seen: a search over hundreds of rows would otherwise
// measure, animate and lay out every row it moves, adds or removes, frame after frame, rows
// nobody sees included. Rows off screen take their place at once.
import { flip, type AnimationConfig, type FlipParams } from 'svelte/animate';
import { slide, type SlideParams } from 'svelte/transition';
import { motionDuration } from '$lib/logic/format';

function onScreen(box: DOMRect): boolean {
  return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
}

export function flipOnScreen(node: Element, boxes: { from: DOMRect; to: DOMRect }, params?: FlipParams): AnimationConfig {
  if (!onScreen(boxes.from) && !onScreen(boxes.to)) return { duration: 0 };
  return flip(node, boxes, params);
}

export function slideOnScreen(node: Element, params?: SlideParams): AnimationConfig {
  if (!onScreen(node.getBoundingClientRect())) return { duration: 0 };
  return slide(node, params);
}

const riseDuration = 280;

function rise(node: Element, delay: number): Animation {
  return node.animate([{ opacity: 0, transform: 'translateY(8px)' }, {}], {
    duration: motionDuration(riseDuration),
    delay,
    easing: 'cubic-bezier(0.2, 0, 0, 1)',
    fill: 'backwards'
  });
}

/** The stylesheet's rise-in (8 px up, faded in), started `delay` ms after the row appears. */
export function riseOnScreen(node: Element, delay: number): void {
  if (motionDuration(riseDuration) === 0 || !onScreen(node.getBoundingClientRect())) return;
  rise(node, delay);
}

/** Where a row that was shown but off screen stood, from the first row that was on screen: rows
 * follow one another at one pitch. */
function placed(before: MotionStart, row: HTMLElement, to: DOMRect): DOMRect | undefined {
  const index = before.order.get(row);
  if (index === undefined || before.anchor === null) return undefined;
  const { box, pitch } = before.anchor;
  return new DOMRect(to.left, box.top + (index - before.anchor.index) * pitch, to.width, to.height);
}

/** A Svelte motion played through the animation interface, sampled as Svelte does: t from `t1` to `t2`. */
function playConfig(node: Element, config: AnimationConfig, t1: number, t2: number, fill: FillMode): Animation | null {
  const { delay = 0, duration = 0, easing = (t: number) => t, css } = config;
  if (!duration || !css) return null;
  const steps = Math.ceil(duration / (1000 / 60));
  const keyframes: Keyframe[] = [];
  for (let i = 0; i <= steps; i++) {
    const t = t1 + (t2 - t1) * easing(i / steps);
    const keyframe: Keyframe = {};
    for (const declaration of css(t, 1 - t).split(';')) {
      const colon = declaration.indexOf(':');
      if (colon < 0) continue;
      const property = declaration.slice(0, colon).trim();
      keyframe[property.replace(/-([a-z])/g, (_, letter: string) => letter.toUpperCase())] = declaration.slice(colon + 1).trim();
    }
    keyframes.push(keyframe);
  }
  return node.animate(keyframes, { duration, delay, fill });
}

/** The rows among `rows` (shown, in the list's order) whose boxes are on screen, found by halving:
 * a few reads whatever the list's length. */
function rowsOnScreen(rows: readonly HTMLElement[]): { index: number; row: HTMLElement; box: DOMRect }[] {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (rows[middle].getBoundingClientRect().bottom > 0) high = middle;
    else low = middle + 1;
  }
  const found: { index: number; row: HTMLElement; box: DOMRect }[] = [];
  for (let index = low; index < rows.length; index++) {
    const box = rows[index].getBoundingClientRect();
    if (box.top >= window.innerHeight) break;
    if (onScreen(box)) found.push({ index, row: rows[index], box });
  }
  return found;
}

/** What the search's motion needs of the list before a change: the boxes of the rows on screen
 * and the order of every row shown. */
export interface MotionStart {
  boxes: Map<HTMLElement, DOMRect>;
  order: Map<HTMLElement, number>;
  /** The first row on screen and the distance from one row to the next, to place rows that were
   * off screen; null when no row was on screen. */
  anchor: { index: number; box: DOMRect; pitch: number } | null;
}

/**
 * The search's motion over a list whose rows stay mounted and are hidden when they do not match:
 * the same moves, closings and rises as the keyed list's, for the rows on screen only. Only rows on
 * screen are read, and every box is read before any style is written, so one layout serves the
 * whole change, however many rows it hides or brings back.
 */
export class SearchMotion {
  #running = new Map<HTMLElement, Animation>();
  #leaving = new Set<HTMLElement>();

  /** Before the search changes the list: `shown` are the rows shown now, in order; null under
   * reduced motion. */
  measure(list: HTMLElement | undefined, shown: readonly HTMLElement[]): MotionStart | null {
    if (list === undefined || motionDuration(1) === 0) return null;
    const visible = list.hidden ? [] : rowsOnScreen(shown);
    const order = new Map(shown.map((row, index) => [row, index]));
    const boxes = new Map(visible.map(({ row, box }) => [row, box]));
    const first = visible[0];
    const pitch = visible.length > 1 ? (visible.at(-1)!.box.top - first.box.top) / (visible.at(-1)!.index - first.index) : first?.box.height;
    return { boxes, order, anchor: first ? { index: first.index, box: first.box, pitch } : null };
  }

  /** After the rows' hidden marks changed, `shown` being the rows shown now: rows that stay move
   * from their old place, rows that go close where they stood, rows that come rise in after
   * `delay(position)` ms. */
  play(list: HTMLElement | undefined, before: MotionStart | null, shown: readonly HTMLElement[], delay: (position: number) => number): void {
    this.settle();
    if (list === undefined || list.hidden || before === null) return;

    const leaving: [HTMLElement, DOMRect][] = [];
    for (const [row, box] of before.boxes) if (row.hidden) leaving.push([row, box]);
    for (const [row, box] of leaving) {
      Object.assign(row.style, {
        display: 'grid',
        position: 'absolute',
        width: `${box.width}px`,
        height: `${box.height}px`,
        overflow: 'hidden'
      });
      row.inert = true;
      row.setAttribute('aria-hidden', 'true');
      this.#leaving.add(row);
    }

    // Reads, one layout for all of them: the rows on screen now, and those that were and stay.
    const origin = list.getBoundingClientRect();
    const now = new Map(rowsOnScreen(shown).map(({ index, row, box }) => [row, { index, box }]));
    shown.forEach((row, index) => {
      if (before.boxes.has(row) && !now.has(row)) now.set(row, { index, box: row.getBoundingClientRect() });
    });
    const moves: [HTMLElement, AnimationConfig][] = [];
    const rises: [HTMLElement, number][] = [];
    for (const [row, { index, box: to }] of now) {
      const from = before.boxes.get(row) ?? placed(before, row, to);
      if (from === undefined) {
        if (!before.order.has(row) && onScreen(to)) rises.push([row, delay(index)]);
      } else if ((from.top !== to.top || from.left !== to.left) && (onScreen(from) || onScreen(to))) {
        moves.push([row, flip(row, { from, to }, { duration: motionDuration(180) })]);
      }
    }
    const closings = leaving.map(([row]) => slide(row, { duration: motionDuration(160) }));
    // Writes.
    leaving.forEach(([row, box], index) => {
      row.style.top = `${box.top - origin.top}px`;
      row.style.left = `${box.left - origin.left}px`;
      // Held closed until it is hidden, so that it never shows whole again for a frame.
      const animation = playConfig(row, closings[index], 1, 0, 'forwards');
      if (animation === null) this.#release(row);
      else
        this.#track(row, animation, () => {
          this.#release(row);
          animation.cancel();
        });
    });
    for (const [row, config] of moves) {
      const animation = playConfig(row, config, 0, 1, 'backwards');
      if (animation) this.#track(row, animation);
    }
    for (const [row, wait] of rises) this.#track(row, rise(row, wait));
  }

  /** Every motion of the last change ends where it was going. */
  settle(): void {
    for (const animation of this.#running.values()) animation.cancel();
    this.#running.clear();
    for (const row of this.#leaving) this.#release(row);
  }

  #track(row: HTMLElement, animation: Animation, done?: () => void) {
    this.#running.set(row, animation);
    animation.onfinish = () => {
      if (this.#running.get(row) === animation) this.#running.delete(row);
      done?.();
    };
  }

  #release(row: HTMLElement) {
    this.#leaving.delete(row);
    for (const property of ['display', 'position', 'width', 'height', 'overflow', 'top', 'left']) {
      row.style.removeProperty(property);
    }
    row.inert = false;
    row.removeAttribute('aria-hidden');
  }
}
