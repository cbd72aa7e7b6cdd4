// One counter for the whole page: every transfer of every repository tab and every clone takes
// the next identifier, so a "remote-progress" event always names exactly one of them.

let exchanges = 0;

/** "echange-1" for the page's first transfer, then "echange-2"…; never reused. */
export function nextOperationId(): string {
  exchanges += 1;
  return `echange-${exchanges}`;
}
