// The shared controls in chromium: sizes, colours from the tokens, states, names and tooltips.
import assert from 'node:assert/strict';
import { box, resolved, setTheme, style, transitionsDone } from '../lib/probe.mjs';

const clicks = async (t) => JSON.parse(await t.page.getByTestId('clicks').textContent());

const variantLook = {
  default: { background: '--color-card', color: '--color-text', border: '--color-border-strong' },
  primary: { background: '--color-accent-strong', color: '--color-on-accent' },
  dark: { background: '--color-inverse', color: '--color-text-inverse' },
  quiet: { background: 'transparent', color: '--color-text', border: 'transparent' },
  danger: { background: '--color-tint-red', color: '--color-removed' }
};

const value = (token) => (token.startsWith('--') ? `var(${token})` : token);

export default [
  ...['light', 'dark'].map((theme) => ({
    name: `Button: heights, variant colours from the tokens (${theme})`,
    async run(t) {
      await t.openHarness('Controls');
      await setTheme(t.page, theme);
      for (const [variant, look] of Object.entries(variantLook)) {
        const button = t.page.getByRole('button', { name: `Bouton ${variant}` });
        const computed = await style(button, 'background-color', 'color', 'border-top-color', 'height', 'white-space');
        assert.equal(computed.height, '36px', variant);
        assert.equal(computed['white-space'], 'nowrap');
        assert.equal(computed['background-color'], await resolved(t.page, 'background-color', value(look.background)), variant);
        assert.equal(computed.color, await resolved(t.page, 'color', value(look.color)), variant);
        if (look.border) {
          assert.equal(computed['border-top-color'], await resolved(t.page, 'color', value(look.border)), variant);
        }
        const small = await style(t.page.getByRole('button', { name: `Petit ${variant}` }), 'height', 'font-size');
        assert.deepEqual(small, { height: '30px', 'font-size': '12px' });
      }
    }
  })),

  {
    name: 'Button: disabled is half opaque and inert; working pulses; working and disabled pulses at full opacity and is inert',
    async run(t) {
      await t.openHarness('Controls');
      const disabled = t.page.getByRole('button', { name: 'Inactif primary' });
      assert.equal((await style(disabled, 'opacity')).opacity, '0.5');
      await disabled.click({ force: true });

      const pulse = (locator) =>
        locator.evaluate((element) => {
          const [animation] = element.getAnimations();
          if (!animation) return null;
          animation.pause();
          animation.currentTime = 0;
          const start = getComputedStyle(element).opacity;
          animation.currentTime = 900;
          const end = getComputedStyle(element).opacity;
          const timing = animation.effect.getComputedTiming();
          return { start, end, duration: timing.duration, direction: timing.direction, iterations: timing.iterations };
        });
      const busy = t.page.getByRole('button', { name: 'Occupé primary' });
      assert.equal(await busy.isDisabled(), true);
      assert.equal(await busy.getAttribute('title'), 'Action en cours');
      assert.deepEqual(await pulse(busy), { start: '1', end: '0.55', duration: 900, direction: 'alternate', iterations: Infinity });
      await busy.click({ force: true });
      const working = t.page.getByRole('button', { name: 'En cours default' });
      assert.deepEqual(await pulse(working), { start: '1', end: '0.55', duration: 900, direction: 'alternate', iterations: Infinity });
      await working.click();
      await t.page.getByRole('button', { name: 'Bouton quiet' }).click();
      assert.deepEqual(await clicks(t), { 'working-default': 1, quiet: 1 });
    }
  },

  {
    name: 'Button: a press shrinks it to 97 %; wide takes the free width of its row',
    async run(t) {
      await t.openHarness('Controls');
      const button = t.page.getByRole('button', { name: 'Bouton default' });
      const { x, y, width, height } = await box(button);
      await t.page.mouse.move(x + width / 2, y + height / 2);
      await t.page.mouse.down();
      await transitionsDone(t.page);
      assert.equal((await style(button, 'transform')).transform, 'matrix(0.97, 0, 0, 0.97, 0, 0)');
      await t.page.mouse.up();
      const wide = await box(t.page.getByRole('button', { name: 'Large' }));
      const narrow = await box(t.page.getByRole('button', { name: 'Étroit' }));
      assert.ok(Math.abs(wide.width + narrow.width + 12 - 480) < 1, `${wide.width} + ${narrow.width}`);
    }
  },

  {
    name: 'IconButton: 26, 32 and 36 px; label as name and tooltip; pressed state with toggle, current page otherwise',
    async run(t) {
      await t.openHarness('Controls');
      const sizes = [
        ['Rechercher', 26],
        ['Paramètres', 32],
        ['Accueil', 36]
      ];
      for (const [name, size] of sizes) {
        const button = t.page.getByRole('button', { name, exact: true });
        const { width, height } = await box(button);
        assert.deepEqual([width, height], [size, size], name);
        assert.equal(await button.getAttribute('title'), name);
      }
      const home = t.page.getByRole('button', { name: 'Accueil' });
      assert.equal(await home.getAttribute('aria-current'), 'page');
      assert.equal(await home.getAttribute('aria-pressed'), null);
      const look = await style(home, 'background-color', 'color');
      assert.equal(look['background-color'], await resolved(t.page, 'background-color', 'var(--color-tint-accent)'));
      assert.equal(look.color, await resolved(t.page, 'color', 'var(--color-accent)'));
      assert.equal(await t.page.getByRole('button', { name: 'Rechercher' }).getAttribute('aria-current'), null);

      const toggle = t.page.getByRole('button', { name: 'Panneau de droite' });
      assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
      await toggle.click();
      assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
      assert.equal(await toggle.getAttribute('aria-current'), null);

      const close = t.page.getByTestId('icon-buttons').getByRole('button', { name: 'Fermer' });
      assert.equal((await style(close, 'opacity')).opacity, '0.45');
      await close.click({ force: true });
      await t.page.getByRole('button', { name: 'Rechercher' }).click();
      assert.deepEqual(await clicks(t), { search: 1 });
      const outlined = await style(t.page.getByRole('button', { name: 'Paramètres' }), 'border-top-color', 'border-top-width');
      assert.deepEqual(outlined, {
        'border-top-color': await resolved(t.page, 'color', 'var(--color-border-strong)'),
        'border-top-width': '1px'
      });
    }
  },

  {
    name: 'Icon: 44 line drawings of 16 px, stroked in the text colour, hidden from assistive technology',
    async run(t) {
      await t.openHarness('Controls');
      const icons = await t.page.locator('[data-icon] svg').evaluateAll((svgs) =>
        svgs.map((svg) => ({
          width: svg.getBoundingClientRect().width,
          hidden: svg.getAttribute('aria-hidden'),
          fill: svg.getAttribute('fill'),
          stroke: getComputedStyle(svg).stroke,
          strokeWidth: svg.getAttribute('stroke-width'),
          cap: svg.getAttribute('stroke-linecap'),
          join: svg.getAttribute('stroke-linejoin'),
          drawn: [...svg.querySelectorAll('path')].every((path) => path.getTotalLength() > 0),
          color: getComputedStyle(svg).color
        }))
      );
      assert.equal(icons.length, 44);
      for (const icon of icons) {
        assert.deepEqual(
          { ...icon, stroke: undefined, color: undefined },
          { width: 16, hidden: 'true', fill: 'none', strokeWidth: '1.5', cap: 'round', join: 'round', drawn: true, stroke: undefined, color: undefined }
        );
        assert.equal(icon.stroke, icon.color);
      }
      const names = await t.page.locator('[data-icon]').evaluateAll((cells) => cells.map((cell) => cell.dataset.icon));
      assert.deepEqual(names, [
        'home', 'settings', 'add', 'bell', 'remove', 'undo', 'check', 'lock', 'star', 'branch', 'cloud',
        'tag', 'stash', 'fetch', 'pull', 'push', 'chevron', 'group', 'chevronDown', 'more', 'close',
        'folder', 'clone', 'create', 'search', 'submodule', 'worktree', 'lfs', 'blame', 'panelBottom',
        'panelRight', 'pipeline', 'pullRequest', 'sidebar', 'chevronUp', 'user', 'copy', 'file', 'key',
        'info', 'sun', 'bolt', 'external', 'commit'
      ]);
    }
  },

  {
    name: 'BuildStateIcon: French label beside the icon, a given label as given, no text and a tooltip with label null',
    async run(t) {
      await t.openHarness('Controls');
      const labels = { pending: 'En attente', inProgress: 'En cours', successful: 'Réussi', failed: 'Échec', stopped: 'Arrêté' };
      for (const [state, label] of Object.entries(labels)) {
        assert.equal((await t.page.locator(`[data-state="${state}"]`).textContent()).trim(), label);
      }
      const hidden = t.page.getByTestId('build-hidden-label');
      assert.equal((await hidden.textContent()).trim(), '');
      const icon = t.page.getByRole('img', { name: 'Build : échec' });
      assert.equal(await icon.getAttribute('title'), 'Build : échec');
      assert.equal((await style(icon, 'color')).color, await resolved(t.page, 'color', 'var(--color-removed)'));
      assert.equal((await t.page.getByTestId('build-own-label').textContent()).trim(), '3 builds réussis');
      const own = await box(t.page.locator('[data-testid="build-own-label"] svg'));
      assert.equal(own.width, 16);
      const colours = {
        inProgress: '--color-accent',
        successful: '--color-added',
        failed: '--color-removed',
        stopped: '--color-text-muted',
        pending: '--color-text-muted'
      };
      for (const [state, token] of Object.entries(colours)) {
        const svg = t.page.locator(`[data-state="${state}"] svg`);
        assert.equal((await style(svg, 'stroke')).stroke, await resolved(t.page, 'color', `var(${token})`), state);
        assert.equal((await box(svg)).width, 14);
      }
      const turn = await t.page.locator('[data-state="inProgress"] .arc').evaluate((arc) => {
        const [animation] = arc.getAnimations();
        return { duration: animation.effect.getComputedTiming().duration, iterations: animation.effect.getComputedTiming().iterations };
      });
      assert.deepEqual(turn, { duration: 900, iterations: Infinity });
    }
  },

  {
    name: 'BuildStateIcon: the arc turns once every 3 s under reduced motion',
    context: { reducedMotion: 'reduce' },
    async run(t) {
      await t.openHarness('Controls');
      const turn = await t.page.locator('[data-state="inProgress"] .arc').evaluate((arc) => {
        const [animation] = arc.getAnimations();
        return { duration: animation.effect.getComputedTiming().duration, iterations: animation.effect.getComputedTiming().iterations };
      });
      assert.deepEqual(turn, { duration: 3000, iterations: Infinity });
      const pulse = await t.page.getByRole('button', { name: 'En cours default' }).evaluate((element) =>
        element.getAnimations().map((animation) => animation.effect.getComputedTiming().duration)
      );
      assert.ok(pulse.every((duration) => duration <= 1));
    }
  },

  {
    name: 'BrandLogo, AppLogo and Alert: named images, decorative marks, an alert whose body stays text',
    async run(t) {
      await t.openHarness('Controls');
      const fills = { jira: '#2684ff', bitbucket: '#2684ff', gitlab: '#fc6d26', github: 'var(--color-text)', azure: '#0078d7' };
      for (const [brand, fill] of Object.entries(fills)) {
        const logo = t.page.getByRole('img', { name: `Compte ${brand}` });
        assert.equal((await box(logo)).width, 24);
        assert.equal(await logo.locator('title').textContent(), `Compte ${brand}`);
        assert.equal((await style(logo, 'fill')).fill, await resolved(t.page, 'color', fill));
      }
      const bare = t.page.locator('[data-testid="unlabelled-brand"] svg');
      assert.equal(await bare.getAttribute('aria-hidden'), 'true');
      assert.equal((await box(bare)).width, 16);
      const logos = t.page.locator('[data-testid="logos"] .app-logo');
      assert.deepEqual(
        [(await box(logos.nth(0))).width, (await box(logos.nth(1))).width],
        [20, 48]
      );
      assert.equal(await logos.nth(0).getAttribute('aria-hidden'), 'true');

      const alert = t.page.getByRole('alert');
      assert.equal(await alert.locator('b').count(), 0);
      assert.match(await alert.textContent(), /<b>Ce texte<\/b> reste du texte/);
      const look = await style(alert, 'border-top-color', 'background-color');
      assert.equal(look['border-top-color'], await resolved(t.page, 'color', 'var(--color-removed)'));
      assert.equal(look['background-color'], await resolved(t.page, 'color', 'var(--color-removed-bg)'));
      assert.equal((await style(alert.getByText('Une erreur est survenue'), 'font-weight'))['font-weight'], '600');
      assert.equal(await alert.getByRole('button').count(), 2);
    }
  },

  {
    name: 'ActionCard: 40 px tile tinted by brand then icon, cut text, raised on hover, inert when disabled',
    async run(t) {
      await t.openHarness('Controls');
      const tints = [
        ['Ouvrir un dépôt', '--color-tint-accent'],
        ['Cloner un dépôt', '--color-tint-blue'],
        ['Créer un dépôt', '--color-tint-teal'],
        ['GitLab', '--color-tint-orange'],
        ['GitHub', '--color-tint-neutral'],
        ['Bitbucket', '--color-tint-blue']
      ];
      for (const [name, tint] of tints) {
        const tile = t.page.getByRole('button', { name }).locator('.tile');
        const { width, height } = await box(tile);
        assert.deepEqual([width, height], [40, 40]);
        assert.equal((await style(tile, 'background-color'))['background-color'], await resolved(t.page, 'color', `var(${tint})`), name);
      }
      const long = t.page.getByRole('button', { name: 'GitLab' }).locator('.description');
      const cut = await long.evaluate((element) => element.scrollWidth > element.clientWidth);
      assert.ok(cut);
      assert.equal((await style(long, 'text-overflow'))['text-overflow'], 'ellipsis');

      const card = t.page.getByRole('button', { name: 'Ouvrir un dépôt' });
      await card.scrollIntoViewIfNeeded();
      const before = await box(card);
      await card.hover();
      await transitionsDone(t.page);
      assert.equal((await box(card)).y, before.y - 1);
      await card.click();
      const disabled = t.page.getByRole('button', { name: 'Bitbucket' });
      assert.equal((await style(disabled, 'opacity')).opacity, '0.5');
      await disabled.click({ force: true });
      assert.deepEqual(await clicks(t), { 'card-folder': 1 });
    }
  },

  ...['light', 'dark'].map((theme) => ({
    name: `controls look (${theme}): screenshot of the gallery`,
    async run(t) {
      await t.openHarness('Controls');
      await setTheme(t.page, theme);
      await t.page.evaluate(() => document.fonts.ready);
      await t.screenshot(`controls-${theme}`);
    }
  }))
];
