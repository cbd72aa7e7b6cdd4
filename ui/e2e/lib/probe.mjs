// In-page measurements shared by the scenarios.

/** Compares each token's computed value with the literal it should hold, both read back through a real property. */
export function tokenMismatches(page, rows) {
  return page.evaluate((rows) => {
    const probe = document.createElement('div');
    document.body.append(probe);
    const read = (property, value) => {
      probe.style.setProperty(property, value);
      return getComputedStyle(probe).getPropertyValue(property);
    };
    const wrong = [];
    for (const [name, expected, property] of rows) {
      const got = read(property, `var(${name})`);
      const want = read(property, expected);
      if (got !== want) wrong.push(`${name}: ${got} instead of ${want}`);
    }
    probe.remove();
    return wrong;
  }, rows);
}

/** The computed value of `property` when it is set to `value` (a colour, a var(), a length). */
export function resolved(page, property, value) {
  return page.evaluate(
    ([property, value]) => {
      const probe = document.createElement('div');
      document.body.append(probe);
      probe.style.setProperty(property, value);
      const result = getComputedStyle(probe).getPropertyValue(property);
      probe.remove();
      return result;
    },
    [property, value]
  );
}

export function style(locator, ...properties) {
  return locator.evaluate((element, properties) => {
    const computed = getComputedStyle(element);
    return Object.fromEntries(properties.map((property) => [property, computed.getPropertyValue(property)]));
  }, properties);
}

export function box(locator) {
  return locator.evaluate((element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  });
}

/**
 * Records every animation the page starts from now on, as it starts: short ones are over
 * before a round trip to the page ends. Read them back with `window.startedAnimations`.
 */
export function recordAnimations(page) {
  return page.evaluate(() => {
    window.startedAnimations = [];
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (keyframes, options) {
      const animation = animate.call(this, keyframes, options);
      window.startedAnimations.push({
        target: this.getAttribute('role') ?? this.className,
        duration: animation.effect.getComputedTiming().duration,
        first: animation.effect.getKeyframes()[0] ?? null
      });
      return animation;
    };
  });
}

/** Waits for the next frame, then until every CSS transition then running is over. */
export function transitionsDone(page) {
  return page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation instanceof CSSTransition)
        .map((animation) => animation.finished.catch(() => {}))
    );
  });
}

/** Sets `data-theme` (null removes it) and waits until the colour transitions it starts are over. */
export async function setTheme(page, theme) {
  await page.evaluate((theme) => {
    if (theme === null) document.documentElement.removeAttribute('data-theme');
    else document.documentElement.dataset.theme = theme;
  }, theme);
  await transitionsDone(page);
}

/**
 * Sends `key` to the focused element from a script and tells whether the element the focus then
 * lands on shows its ring. A scripted key is not keyboard use to chromium, which so behaves as the
 * desktop web view does after a pointer press: there, a focus moved by script shows no ring
 * unless the page asks for one.
 */
export async function ringAfterScriptedKey(page, key) {
  return page.evaluate((key) => {
    document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    return new Promise((resolve) =>
      requestAnimationFrame(() => {
        const active = document.activeElement;
        resolve({ focused: active?.getAttribute('aria-label') ?? active?.textContent?.trim() ?? null, ring: active?.matches(':focus-visible') ?? false });
      })
    );
  }, key);
}
