// The list's motion, worked out from the rows' positions instead of measured: no box is read while
// a key changes the list, so the browser lays it out once, in the frame. Svelte's own flip and
// slide, sampled the same way, give the look.
import type { AnimationConfig } from 'svelte/animate';
import { cubicOut } from 'svelte/easing';
import { motionDuration } from '$lib/logic/format';

const riseDuration = 280;
const moveDuration = 180;
const closeDuration = 160;

/** The stylesheet's rise-in (8 px up, faded in), started `delay` ms after the row appears. */
export function rise(node: Element, delay: number): void {
  if (motionDuration(riseDuration) === 0) return;
  node.animate([{ opacity: 0, transform: 'translateY(8px)' }, {}], {
    duration: motionDuration(riseDuration),
    delay,
    easing: 'cubic-bezier(0.2, 0, 0, 1)',
    fill: 'backwards'
  });
}

/** The moves under way, by row: a new move starts from where the last one has brought the row. */
export class RowMoves {
  #running = new Map<Element, { animation: Animation; offset: number }>();

  /** Moves `node` to its place from `offset` px below it (above when negative), plus what is
   * left of its move under way. */
  move(node: Element, offset: number): void {
    const duration = motionDuration(moveDuration);
    const running = this.#running.get(node);
    let from = offset;
    if (running) {
      const elapsed = Number(running.animation.currentTime ?? duration);
      from += running.offset * (1 - cubicOut(Math.min(1, elapsed / duration)));
      running.animation.cancel();
      this.#running.delete(node);
    }
    if (duration === 0 || Math.abs(from) < 0.5) return;
    const animation = playConfig(node, { duration, easing: cubicOut, css: (_, u) => `transform: translate(0px, ${u * from}px);` }, 0, 1, 'backwards');
    if (animation === null) return;
    const entry = { animation, offset: from };
    this.#running.set(node, entry);
    animation.onfinish = () => {
      if (this.#running.get(node) === entry) this.#running.delete(node);
    };
  }
}

/** A row's closing where it stands (Svelte's slide: height and opacity to nothing), held closed
 * until it leaves; `height` is the row's, known to the list. */
export function closeRow(node: Element, height: number): Animation | null {
  const duration = motionDuration(closeDuration);
  const css = (t: number) => `overflow: hidden; opacity: ${Math.min(t * 20, 1)}; height: ${t * height}px;`;
  return playConfig(node, { duration, easing: cubicOut, css }, 1, 0, 'forwards');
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
