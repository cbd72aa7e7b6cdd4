// French formatting of counts, labels and dates, and the motion switch.

const reducedMotionQuery = '(prefers-reduced-motion: reduce)';
let reducedMotion: MediaQueryList | null | undefined;

/** Every animation's duration passes through here: none when the user asks for reduced motion. */
export function motionDuration(milliseconds: number): number {
  if (reducedMotion === undefined) {
    // The list stays live: a change of the system setting is seen on the next call.
    reducedMotion = typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(reducedMotionQuery) : null;
  }
  return reducedMotion?.matches ? 0 : milliseconds;
}
