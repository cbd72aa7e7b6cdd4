// The global stylesheet as the browser computes it: tokens of both themes and how a theme is
// chosen, the page rules, motion, fonts and the scroll fade.
import assert from 'node:assert/strict';
import { box, resolved, setTheme, style, tokenMismatches } from '../lib/probe.mjs';
import { fixedTokens, themedTokens } from '../lib/tokens.mjs';

function themed(theme) {
  return themedTokens.map(([name, light, dark]) => [
    name,
    theme === 'dark' ? dark : light,
    name === '--shadow-float' ? 'box-shadow' : 'color'
  ]);
}

async function expectTheme(t, theme) {
  assert.deepEqual(await tokenMismatches(t.page, themed(theme)), []);
  assert.deepEqual(await tokenMismatches(t.page, fixedTokens), []);
  const html = await style(t.page.locator('html'), 'color-scheme', 'background-color', 'color');
  assert.equal(html['color-scheme'], theme);
  assert.equal(html['background-color'], await resolved(t.page, 'color', theme === 'dark' ? '#0b0c0f' : '#e7e9ee'));
  assert.equal(html.color, await resolved(t.page, 'color', theme === 'dark' ? '#e8eaed' : '#16191d'));
}

const themeCases = [
  ['light by default under a light preference', 'light', null, 'light'],
  ['light with data-theme light even under a dark preference', 'dark', 'light', 'light'],
  ['dark with data-theme dark under a light preference', 'light', 'dark', 'dark'],
  ['dark without data-theme under a dark preference', 'dark', null, 'dark'],
  ['light with an unknown data-theme under a light preference', 'light', 'system', 'light']
];

export default [
  ...themeCases.map(([name, preference, attribute, theme]) => ({
    name: `tokens: ${name}`,
    context: { colorScheme: preference },
    async run(t) {
      await t.openHarness('ScrollFade');
      await setTheme(t.page, attribute);
      await expectTheme(t, theme);
    }
  })),

  {
    name: 'page rules: backdrop, text, Inter 13 px, no margin, text selectable only where allowed',
    async run(t) {
      await t.openHarness('ScrollFade');
      const html = await style(t.page.locator('html'), 'font-family', 'font-size', 'margin-top', 'margin-left');
      assert.equal(html['font-family'], '"Inter Variable", system-ui, sans-serif');
      assert.equal(html['font-size'], '13px');
      assert.equal(html['margin-top'], '0px');
      const body = await style(t.page.locator('body'), 'margin-top', 'margin-left', 'cursor', 'user-select');
      assert.deepEqual(body, { 'margin-top': '0px', 'margin-left': '0px', cursor: 'default', 'user-select': 'none' });
      const viewport = t.page.viewportSize();
      assert.deepEqual(await box(t.page.locator('html')), { x: 0, y: 0, ...viewport });

      for (const [testId, selectable] of [
        ['selectable', true],
        ['pre', true],
        ['plain', false],
        ['page-enter', false]
      ]) {
        await t.page.evaluate(() => getSelection().removeAllRanges());
        await t.page.getByTestId(testId).click({ clickCount: 3 });
        const selected = await t.page.evaluate(() => String(getSelection()).trim());
        assert.equal(selected.length > 0, selectable, `${testId} selectable: ${selected}`);
      }
      await t.page.evaluate(() => {
        const input = document.createElement('input');
        input.value = 'saisie';
        const area = document.createElement('textarea');
        const code = document.createElement('code');
        const editor = Object.assign(document.createElement('div'), { className: 'cm-content' });
        document.body.append(input, area, code, editor);
      });
      for (const selector of ['input', 'textarea', 'code', '.cm-content']) {
        assert.equal((await style(t.page.locator(selector), 'user-select'))['user-select'], 'text', selector);
      }
    }
  },

  {
    name: 'page rules: keyboard focus draws a 2 px accent outline inside the element',
    async run(t) {
      await t.openHarness('ScrollFade');
      await t.page.getByTestId('focusable').focus();
      await t.page.keyboard.press('Shift+Tab');
      await t.page.keyboard.press('Tab');
      const outline = await style(
        t.page.getByTestId('focusable'),
        'outline-style',
        'outline-width',
        'outline-color',
        'outline-offset'
      );
      assert.deepEqual(outline, {
        'outline-style': 'solid',
        'outline-width': '2px',
        'outline-color': await resolved(t.page, 'color', '#8f5e00'),
        'outline-offset': '-2px'
      });
    }
  },

  {
    name: 'motion: page-enter, rise-in and theme-changing, and the registered fade lengths',
    async run(t) {
      await t.openHarness('ScrollFade');
      const enter = await style(t.page.getByTestId('page-enter'), 'animation-name', 'animation-duration', 'animation-timing-function');
      assert.deepEqual(enter, {
        'animation-name': 'page-enter',
        'animation-duration': '0.28s',
        'animation-timing-function': 'cubic-bezier(0.2, 0, 0, 1)'
      });
      const rise = await style(t.page.getByTestId('rise-in'), 'animation-name', 'animation-fill-mode', 'animation-delay');
      assert.deepEqual(rise, { 'animation-name': 'rise-in', 'animation-fill-mode': 'backwards', 'animation-delay': '0.2s' });
      // A delayed item holds its starting state until it begins.
      const start = await t.page.evaluate(() => {
        const item = Object.assign(document.createElement('div'), { className: 'rise-in', textContent: 'plus tard' });
        item.style.animationDelay = '10s';
        document.body.append(item);
        return getComputedStyle(item).opacity;
      });
      assert.equal(start, '0');

      await t.page.evaluate(() => document.documentElement.classList.add('theme-changing'));
      const changing = await style(t.page.getByTestId('focusable'), 'transition-property', 'transition-duration', 'transition-timing-function');
      assert.deepEqual(changing, {
        'transition-property': 'background-color, border-color, color, fill',
        'transition-duration': '0.28s, 0.28s, 0.28s, 0.28s',
        'transition-timing-function':
          'cubic-bezier(0.4, 0, 0.2, 1), cubic-bezier(0.4, 0, 0.2, 1), cubic-bezier(0.4, 0, 0.2, 1), cubic-bezier(0.4, 0, 0.2, 1)'
      });
      const registered = await t.page.evaluate(() => {
        const probe = document.createElement('div');
        document.body.append(probe);
        const read = () => getComputedStyle(probe).getPropertyValue('--fade-top');
        const initial = read();
        document.body.style.setProperty('--fade-top', '40px');
        const inherited = read();
        probe.remove();
        return { initial, inherited };
      });
      assert.deepEqual(registered, { initial: '0px', inherited: '0px' });
    }
  },

  {
    name: 'motion: under reduced motion everything lasts 1 ms, once, without delay or smooth scrolling',
    context: { reducedMotion: 'reduce' },
    async run(t) {
      await t.openHarness('ScrollFade');
      await t.page.evaluate(() => {
        document.documentElement.classList.add('theme-changing');
        document.documentElement.style.scrollBehavior = 'smooth';
      });
      for (const testId of ['page-enter', 'rise-in']) {
        const motion = await style(
          t.page.getByTestId(testId),
          'animation-duration',
          'animation-delay',
          'animation-iteration-count'
        );
        assert.deepEqual(motion, { 'animation-duration': '0.001s', 'animation-delay': '0s', 'animation-iteration-count': '1' });
        const ended = await t.page.getByTestId(testId).evaluate(async (element) => {
          await new Promise((resolve) => setTimeout(resolve, 50));
          return element.getAnimations().length === 0 && getComputedStyle(element).opacity === '1';
        });
        assert.ok(ended, `${testId} ends at once`);
      }
      const list = await style(t.page.getByTestId('list'), 'transition-duration', 'transition-delay');
      assert.deepEqual(list, { 'transition-duration': '0.001s', 'transition-delay': '0s' });
      const button = await style(t.page.getByTestId('focusable'), 'transition-duration', 'scroll-behavior');
      assert.deepEqual(button, { 'transition-duration': '0.001s', 'scroll-behavior': 'auto' });
      assert.equal((await style(t.page.locator('html'), 'scroll-behavior'))['scroll-behavior'], 'auto');
    }
  },

  {
    name: 'fonts: seven Inter and six JetBrains Mono faces; French text loads the latin subset only',
    async run(t) {
      const fonts = [];
      t.page.on('request', (request) => {
        const file = /(inter|jetbrains-mono)-[a-z-]+?-wght-normal/.exec(request.url());
        if (request.url().endsWith('.woff2')) fonts.push(file ? file[0] : request.url());
      });
      await t.openHarness('Controls');
      const faces = await t.page.evaluate(async () => {
        await document.fonts.ready;
        const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
        const sources = rules
          .filter((rule) => rule instanceof CSSFontFaceRule)
          .map((rule) => ({
            family: rule.style.getPropertyValue('font-family'),
            src: rule.style.getPropertyValue('src'),
            range: rule.style.getPropertyValue('unicode-range')
          }));
        return {
          faces: [...document.fonts].map((face) => ({
            family: face.family.replace(/^"|"$/g, ''),
            weight: face.weight,
            style: face.style,
            display: face.display
          })),
          sources
        };
      });
      const inter = faces.faces.filter((face) => face.family === 'Inter Variable');
      const mono = faces.faces.filter((face) => face.family === 'JetBrains Mono Variable');
      assert.equal(inter.length, 7);
      assert.equal(mono.length, 6);
      assert.equal(faces.faces.length, 13);
      for (const face of inter) assert.deepEqual(face, { family: 'Inter Variable', weight: '100 900', style: 'normal', display: 'swap' });
      for (const face of mono) assert.deepEqual(face, { family: 'JetBrains Mono Variable', weight: '100 800', style: 'normal', display: 'swap' });
      assert.ok(faces.sources.every((source) => source.src.includes('format("woff2-variations")')));
      const inline = faces.sources.filter((source) => source.src.includes('data:font/woff2'));
      assert.equal(inline.length, 1);
      assert.match(inline[0].family, /JetBrains Mono Variable/);
      assert.match(inline[0].range, /U\+460-52F/i);
      assert.deepEqual(fonts, ['inter-latin-wght-normal']);
    }
  },

  {
    name: 'scroll fade: short list plain, long list faded at the edges with content beyond, re-read on changes',
    async run(t) {
      await t.openHarness('ScrollFade');
      const list = t.page.getByTestId('list');
      const marks = () =>
        list.evaluate((element) => ({
          fade: element.hasAttribute('data-scroll-fade'),
          top: element.hasAttribute('data-fade-top'),
          bottom: element.hasAttribute('data-fade-bottom')
        }));
      const settle = () => t.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      assert.deepEqual(await marks(), { fade: true, top: false, bottom: false });

      await t.page.evaluate(() => window.setRows(30));
      await settle();
      assert.deepEqual(await marks(), { fade: true, top: false, bottom: true });
      await list.evaluate((element) => (element.scrollTop = 400));
      await settle();
      assert.deepEqual(await marks(), { fade: true, top: true, bottom: true });
      await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await settle();
      assert.deepEqual(await marks(), { fade: true, top: true, bottom: false });
      // The registered lengths animate to their values.
      await t.page.waitForFunction(() => {
        const computed = getComputedStyle(document.querySelector('[data-testid="list"]'));
        return computed.getPropertyValue('--fade-top') === '40px' && computed.getPropertyValue('--fade-bottom') === '0px';
      });
      assert.match((await style(list, 'mask-image'))['mask-image'], /linear-gradient/);

      // Growing the box so that everything fits is a resize, not a scroll.
      await list.evaluate((element) => (element.style.height = '2000px'));
      await settle();
      assert.deepEqual(await marks(), { fade: true, top: false, bottom: false });
      await t.page.evaluate(() => window.setRows(80));
      await settle();
      assert.deepEqual(await marks(), { fade: true, top: false, bottom: true });

      await t.page.evaluate(() => window.detachFade());
      await settle();
      assert.deepEqual(await marks(), { fade: false, top: false, bottom: false });
    }
  }
];
