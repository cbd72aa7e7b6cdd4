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

/** The stylesheet's rise-in (8 px up, faded in), started `delay` ms after the row appears. */
export function riseOnScreen(node: Element, delay: number): void {
  const duration = motionDuration(280);
  if (duration === 0 || !onScreen(node.getBoundingClientRect())) return;
  node.animate([{ opacity: 0, transform: 'translateY(8px)' }, {}], {
    duration,
    delay,
    easing: 'cubic-bezier(0.2, 0, 0, 1)',
    fill: 'backwards'
  });
}
