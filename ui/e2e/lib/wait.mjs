// Waiting for a state in the scenarios. The bound is generous and counted in time, not in tries:
// on a loaded machine each look at the page or the bridge may itself take a long while.
import assert from 'node:assert/strict';

/** Resolves once `condition()` is truthy; fails after `seconds` with `what` in the message. */
export async function waitFor(condition, what, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    if (await condition()) return;
    if (Date.now() >= end) assert.fail(`never: ${what}`);
    await new Promise((done) => setTimeout(done, 25));
  }
}

let spans = 0;

/**
 * Watches, in the page, how long `test` (a function of no arguments, run in the page) holds once
 * it starts to, against a timer of the page's own set to `bound` ms at that moment. A loaded
 * machine runs the page's timers late but in order, and the runner looks later still, so the
 * page's clock and this race are what a duration can be checked with. Call before the action;
 * `ended()` resolves with `{ lasted, withinBound }` once `test` fails again or the bound passes.
 */
export async function watchSpan(page, test, bound) {
  const key = `__wrenlockSpan${++spans}`;
  const install = (key, test, bound) => {
    let since = null;
    let done;
    window[key] = new Promise((resolve) => (done = resolve));
    const look = () => {
      const holds = Boolean(test());
      if (since === null && holds) {
        since = performance.now();
        setTimeout(() => done({ lasted: null, withinBound: false }), bound);
      } else if (since !== null && !holds) {
        observer.disconnect();
        done({ lasted: performance.now() - since, withinBound: true });
      }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    look();
  };
  // A string, not a function: `test` is the scenario's own and comes in as source.
  await page.evaluate(`(${install})(${JSON.stringify(key)}, ${test}, ${Number(bound)})`);
  return {
    ended: async (seconds = 30) => {
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`never started then ended within ${seconds} s: ${test}`)), seconds * 1000);
      });
      return Promise.race([page.evaluate((key) => window[key], key), late]).finally(() => clearTimeout(timer));
    }
  };
}
