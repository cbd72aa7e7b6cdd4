// The context menu and the modal base: placement, keys, focus, closing.
import assert from 'node:assert/strict';
import { box, recordAnimations, resolved, ringAfterScriptedKey, setTheme, style } from '../lib/probe.mjs';

const entries = [
  { label: 'Personnaliser…' },
  { label: 'Désactivée', disabled: true },
  { label: 'Fermer l’onglet' },
  { label: 'Retirer de la liste', danger: true }
];

async function openMenu(t, x, y, items = entries, label = 'Actions pour dépôt') {
  await t.page.evaluate(([x, y, label, items]) => window.openMenu(x, y, label, items), [x, y, label, items]);
  const menu = t.page.getByRole('menu', { name: label });
  await menu.waitFor();
  return menu;
}

const focused = (t) => t.page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);
const log = (t) => t.page.evaluate(() => [...window.menuLog]);

export default [
  {
    name: 'ContextMenu: stays 8 px inside the window, 220 to 420 px wide, at most 60 % high',
    async run(t) {
      await t.openHarness('Menu');
      let menu = await openMenu(t, 0, 0);
      let place = await box(menu);
      assert.deepEqual([place.x, place.y], [8, 8]);
      assert.ok(place.width >= 220 && place.width <= 420, `${place.width}`);
      await t.page.keyboard.press('Escape');

      const { width, height } = t.page.viewportSize();
      menu = await openMenu(t, width - 10, 300);
      place = await box(menu);
      assert.equal(place.x + place.width, width - 8);
      assert.equal(place.y, 300);
      await t.page.keyboard.press('Escape');

      menu = await openMenu(t, 400, height - 5);
      place = await box(menu);
      assert.equal(place.y + place.height, height - 8);
      await t.page.keyboard.press('Escape');

      const long = Array.from({ length: 60 }, (_, i) => ({ label: `Onglet ${i + 1} avec un nom vraiment très long qui ne tient jamais dans la largeur du menu` }));
      menu = await openMenu(t, 100, 100, long, 'Onglets cachés');
      place = await box(menu);
      assert.equal(place.width, 420);
      assert.ok(place.height <= height * 0.6 + 0.5, `${place.height}`);
      assert.ok(await menu.evaluate((element) => element.scrollHeight > element.clientHeight));
      for (const entry of await menu.getByRole('menuitem').all()) assert.ok((await box(entry)).height >= 34);
    }
  },

  {
    name: 'ContextMenu: focus on the first enabled entry, arrows wrap over enabled entries, Enter closes then runs, focus returns',
    async run(t) {
      await t.openHarness('Menu');
      await t.page.getByTestId('trigger').focus();
      const menu = await openMenu(t, 300, 300, [{ label: 'Désactivée', disabled: true }, ...entries.filter((e) => !e.disabled)]);
      assert.equal(await focused(t), 'Personnaliser…');
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await focused(t), 'Fermer l’onglet');
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await focused(t), 'Retirer de la liste');
      await t.page.keyboard.press('ArrowDown');
      assert.equal(await focused(t), 'Personnaliser…');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await focused(t), 'Retirer de la liste');
      await t.page.keyboard.press('ArrowUp');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await focused(t), 'Personnaliser…');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await focused(t), 'Retirer de la liste');
      await t.page.keyboard.press('Enter');
      assert.deepEqual(await log(t), ['close', 'run:Retirer de la liste:closed']);
      await menu.waitFor({ state: 'detached' });
      assert.equal(await t.page.evaluate(() => document.activeElement?.dataset.testid), 'trigger');

      await openMenu(t, 300, 300);
      await t.page.keyboard.press('Space');
      assert.deepEqual((await log(t)).slice(2), ['close', 'run:Personnaliser…:closed']);

      // Opened after a press of the pointer, the arrows still show where the focus is.
      await t.page.evaluate(() => document.activeElement?.blur());
      await t.page.getByTestId('trigger').click();
      await openMenu(t, 300, 300);
      assert.deepEqual(await ringAfterScriptedKey(t.page, 'ArrowDown'), { focused: 'Fermer l’onglet', ring: true });
    }
  },

  {
    name: 'ContextMenu: with every entry disabled the arrows move nothing and Escape still closes',
    async run(t) {
      await t.openHarness('Menu');
      await t.page.getByTestId('trigger').focus();
      const menu = await openMenu(t, 300, 300, [
        { label: 'Un', disabled: true },
        { label: 'Deux', disabled: true }
      ]);
      const onMenu = () => t.page.evaluate(() => document.activeElement?.getAttribute('role'));
      assert.equal(await onMenu(), 'menu');
      await t.page.keyboard.press('ArrowDown');
      await t.page.keyboard.press('ArrowUp');
      assert.equal(await onMenu(), 'menu');
      await menu.getByRole('menuitem', { name: 'Un' }).click({ force: true });
      assert.deepEqual(await log(t), []);
      await t.page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      assert.deepEqual(await log(t), ['close']);
      assert.equal(await t.page.evaluate(() => document.activeElement?.dataset.testid), 'trigger');
    }
  },

  {
    name: 'ContextMenu: Tab, an outside press, the window losing focus and a resize close it; a click runs after closing',
    async run(t) {
      await t.openHarness('Menu');
      let menu = await openMenu(t, 300, 300);
      await t.page.keyboard.press('Tab');
      await menu.waitFor({ state: 'detached' });

      menu = await openMenu(t, 300, 300);
      await t.page.mouse.click(20, 20);
      await menu.waitFor({ state: 'detached' });

      menu = await openMenu(t, 300, 300);
      await t.page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await menu.waitFor({ state: 'detached' });

      menu = await openMenu(t, 300, 300);
      await t.page.setViewportSize({ width: 1100, height: 700 });
      await menu.waitFor({ state: 'detached' });

      menu = await openMenu(t, 300, 300);
      const prevented = await menu.evaluate((element) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        let reached = false;
        window.addEventListener('contextmenu', () => (reached = true), { once: true });
        element.dispatchEvent(event);
        return { prevented: event.defaultPrevented, reached };
      });
      assert.deepEqual(prevented, { prevented: true, reached: false });
      await menu.getByRole('menuitem', { name: 'Fermer l’onglet' }).click();
      await menu.waitFor({ state: 'detached' });
      assert.deepEqual(await log(t), ['close', 'close', 'close', 'close', 'close', 'run:Fermer l’onglet:closed']);
    }
  },

  {
    name: 'ContextMenu: checked entries get a leading mark column, danger and disabled entries their colours, labels stay text',
    async run(t) {
      await t.openHarness('Menu');
      const menu = await openMenu(
        t,
        300,
        300,
        [
          { label: '<img src=x onerror=alert(1)>', checked: true },
          { label: 'web', checked: false },
          { label: 'Retirer', danger: true },
          { label: 'Grisée', disabled: true }
        ],
        'Onglets <b>cachés</b>'
      );
      assert.equal(await menu.locator('img, b').count(), 0);
      const items = menu.getByRole('menuitemcheckbox');
      assert.equal(await items.count(), 4);
      assert.equal(await items.nth(0).getAttribute('aria-checked'), 'true');
      assert.equal(await items.nth(1).getAttribute('aria-checked'), 'false');
      const marks = await menu.locator('.mark').evaluateAll((nodes) =>
        nodes.map((node) => ({ width: node.getBoundingClientRect().width, checked: node.querySelector('svg') !== null }))
      );
      assert.deepEqual(marks, [
        { width: 16, checked: true },
        { width: 16, checked: false },
        { width: 16, checked: false },
        { width: 16, checked: false }
      ]);
      assert.equal((await style(menu.locator('.mark').first(), 'color')).color, await resolved(t.page, 'color', 'var(--color-accent)'));
      assert.equal((await style(items.nth(0).locator('.label'), 'font-weight'))['font-weight'], '500');
      assert.equal((await style(items.nth(1).locator('.label'), 'font-weight'))['font-weight'], '400');
      assert.equal((await style(items.nth(2), 'color')).color, await resolved(t.page, 'color', 'var(--color-removed)'));
      await items.nth(2).hover();
      assert.equal(
        (await style(items.nth(2), 'background-color'))['background-color'],
        await resolved(t.page, 'color', 'var(--color-tint-red)')
      );
      assert.equal((await style(items.nth(3), 'opacity')).opacity, '0.6');
      await t.screenshot('context-menu-light');
      await setTheme(t.page, 'dark');
      await t.screenshot('context-menu-dark');
    }
  },

  {
    name: 'Modal: takes the focus, cycles Tab inside, Escape closes and goes no further, backdrop closes, focus returns',
    async run(t) {
      await t.openHarness('Dialog');
      const opener = t.page.getByRole('button', { name: 'Ouvrir le dialogue' });
      await opener.click();
      const dialog = t.page.getByRole('dialog', { name: 'Renommer la branche' });
      await dialog.waitFor();
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');
      assert.equal(await t.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Nom');

      const order = [];
      for (let i = 0; i < 6; i++) {
        await t.page.keyboard.press('Tab');
        order.push(
          await t.page.evaluate(() => {
            const active = document.activeElement;
            return active?.getAttribute('aria-label') ?? active?.labels?.[0]?.textContent?.trim() ?? active?.textContent?.trim();
          })
        );
      }
      assert.deepEqual(order, ['Opération en cours', 'Annuler', 'Sous-dialogue', 'Renommer', 'Nom', 'Opération en cours']);
      await t.page.keyboard.press('Shift+Tab');
      await t.page.keyboard.press('Shift+Tab');
      assert.equal(await t.page.evaluate(() => document.activeElement?.textContent?.trim()), 'Renommer');

      await t.page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await t.page.getByTestId('escapes').textContent(), '0');
      assert.equal(await t.page.evaluate(() => document.activeElement?.textContent?.trim()), 'Ouvrir le dialogue');

      await opener.click();
      await dialog.waitFor();
      await dialog.click({ position: { x: 10, y: 10 } });
      assert.equal(await dialog.count(), 1);
      await t.page.mouse.click(5, 5);
      await dialog.waitFor({ state: 'detached' });
    }
  },

  {
    name: 'Modal: while its operation runs, Escape and the backdrop close nothing; a dialog over a dialog keeps the keys',
    async run(t) {
      await t.openHarness('Dialog');
      await t.page.getByRole('button', { name: 'Ouvrir le dialogue' }).click();
      const dialog = t.page.getByRole('dialog', { name: 'Renommer la branche' });
      await dialog.getByRole('checkbox').check();
      await t.page.keyboard.press('Escape');
      await t.page.mouse.click(5, 5);
      assert.equal(await dialog.count(), 1);
      await dialog.getByRole('checkbox').uncheck();

      await dialog.getByRole('button', { name: 'Sous-dialogue' }).click();
      const inner = t.page.getByRole('dialog', { name: 'Confirmation' });
      await inner.waitFor();
      assert.ok((await box(inner)).width <= 320);
      for (let i = 0; i < 3; i++) await t.page.keyboard.press('Tab');
      assert.equal(await t.page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-label')), 'Confirmation');
      await t.page.keyboard.press('Escape');
      await inner.waitFor({ state: 'detached' });
      assert.equal(await dialog.count(), 1);
      assert.equal(await t.page.evaluate(() => document.activeElement?.textContent?.trim()), 'Sous-dialogue');
    }
  },

  {
    name: 'Modal: the backdrop fades in over 140 ms and the dialog grows from 97 % over 160 ms, none of it with reduced motion',
    async run(t) {
      await t.openHarness('Dialog');
      await recordAnimations(t.page);
      await t.page.getByRole('button', { name: 'Ouvrir le dialogue' }).click();
      // Svelte first pins each starting frame with an animation of no length.
      const timings = (await t.page.evaluate(() => window.startedAnimations)).filter((timing) => timing.duration > 0);
      const backdrop = timings.find((timing) => timing.target === 'presentation');
      const panel = timings.find((timing) => timing.target === 'dialog');
      assert.equal(backdrop.duration, 140);
      assert.equal(panel.duration, 160);
      assert.match(panel.first.transform, /scale\(0\.97/);
      await t.page.waitForTimeout(300);
      await t.screenshot('modal-light');
      await setTheme(t.page, 'dark');
      await t.screenshot('modal-dark');
    }
  },

  {
    name: 'Modal: opens without motion under reduced motion',
    context: { reducedMotion: 'reduce' },
    async run(t) {
      await t.openHarness('Dialog');
      await recordAnimations(t.page);
      await t.page.getByRole('button', { name: 'Ouvrir le dialogue' }).click();
      await t.page.getByRole('dialog').waitFor();
      const durations = await t.page.evaluate(() => window.startedAnimations.map((started) => started.duration));
      assert.ok(durations.every((duration) => duration <= 1), JSON.stringify(durations));
    }
  }
];
