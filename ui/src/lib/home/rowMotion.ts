// The list's motion, only where it can be seen: rows off screen, and rows that come or go because
// the list scrolled, take their place at once.
import { flip, type AnimationConfig, type FlipParams } from 'svelte/animate';
import { cubicOut } from 'svelte/easing';
import { slide } from 'svelte/transition';
import { motionDuration } from '$lib/logic/format';

function onScreen(box: DOMRect): boolean {
  return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
}

export function flipOnScreen(node: HTMLElement, boxes: { from: DOMRect; to: DOMRect }, params?: FlipParams): AnimationConfig {
  // A closing row stays where it stood; only its height changes.
  if (node.inert) return { duration: 0 };
  if (!onScreen(boxes.from) && !onScreen(boxes.to)) return { duration: 0 };
  return flip(node, boxes, params);
}

/** A row's closing where it stands (the keyed list's slide), held closed until it leaves. */
export function close(node: HTMLElement, duration: number): Animation {
  return playConfig(node, slide(node, { duration }), 1, 0, 'forwards') ?? node.animate([], { duration: 0 });
}

const riseDuration = 280;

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

/** A row that was in the list but out of the document, come into it: it moves from where it stood,
 * `offset` px below (above when negative) its new place, as the rows that stayed move. */
export function moveIn(node: HTMLElement, offset: number): void {
  const duration = motionDuration(180);
  if (duration === 0 || offset === 0) return;
  // The keyed list's move (Svelte's flip: cubic out), without reading a box.
  playConfig(node, { duration, easing: cubicOut, css: (_, u) => `transform: translate(0px, ${u * offset}px);` }, 0, 1, 'backwards');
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

