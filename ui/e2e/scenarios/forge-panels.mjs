// The pull-request and pipeline panels and the Jira cards over the real panel stores, a fake
// forge and Jira behind them: texts, the steps bar, links through the opener, retries.
import assert from 'node:assert/strict';
import { setTheme } from '../lib/probe.mjs';

const calls = async (t) => JSON.parse(await t.page.getByTestId('calls').textContent());
const pipelinePanel = (t) => t.page.getByRole('complementary', { name: 'Détails du pipeline' });
const pullPanel = (t) => t.page.getByRole('complementary', { name: 'Détails de la pull request' });

export default [
  {
    name: 'Pipeline panel: title, state, branch, origin as a link to a listed pull request, jobs with durations, the log',
    async run(t) {
      await t.openHarness('ForgePanels');
      const panel = pipelinePanel(t);
      await panel.getByText('CI #40').waitFor();
      await panel.getByText('En cours').first().waitFor();
      await panel.getByText('· 1 min 5 s').waitFor();
      const facts = panel.locator('dl');
      assert.match(await facts.innerText(), /Branche\s+feature\/ABC-1-login/);
      assert.match(await facts.innerText(), /Lancé\s+pour la pull request #12 · il y a 5 min/);
      await panel.getByRole('heading', { name: 'Jobs' }).waitFor();
      const bar = panel.getByRole('progressbar', { name: 'Étapes terminées' });
      assert.deepEqual(
        await bar.evaluate((element) => [element.getAttribute('aria-valuenow'), element.getAttribute('aria-valuemax')]),
        ['3', '5']
      );
      const fill = await bar.locator('span').evaluate((element) => element.style.width);
      assert.equal(fill, '60%');
      const steps = await panel.locator('.steps li').allInnerTexts();
      assert.deepEqual(
        steps.map((line) => line.replace(/\s+/g, ' ').trim()),
        ['build 1 min 5 s', 'lint —', 'unit 12 s', 'e2e —', 'deploy —']
      );
      await panel.getByRole('button', { name: 'pull request #12' }).click();
      assert.equal(await t.page.getByTestId('shown-pull').textContent(), '12');
      await panel.getByRole('button', { name: 'Voir le journal dans GitHub ↗' }).click();
      await t.page.waitForFunction(() => document.querySelector('[data-testid=calls]').textContent.includes('open:https://github.com/octo/app/actions/runs/40'));
      for (const theme of ['light', 'dark']) {
        await setTheme(t.page, theme);
        await t.screenshot(`forge-panels-${theme}`);
      }
    }
  },

  {
    name: 'Pipeline panel: a finished pipeline shows no bar; one whose pull request is not listed names it as text',
    async run(t) {
      await t.openHarness('ForgePanels&pipeline=41');
      const panel = pipelinePanel(t);
      await panel.getByText('Réussi').waitFor();
      assert.equal(await panel.getByRole('progressbar').count(), 0);
      assert.match(await panel.locator('dl').innerText(), /pour la pull request #99/);
      assert.equal(await panel.getByRole('button', { name: 'pull request #99' }).count(), 0);
      await panel.getByText('Aucun job pour l’instant.').waitFor();
    }
  },

  {
    name: 'Pull-request panel: head, branches, approvals, Jira chip, checks with the pipeline’s steps, reviewers, actions, watch',
    async run(t) {
      await t.openHarness('ForgePanels');
      const panel = pullPanel(t);
      await panel.getByText('Pull request #12').waitFor();
      await panel.getByRole('heading', { name: 'ABC-1 Connexion par e-mail' }).waitFor();
      await panel.getByText('Ouverte', { exact: true }).waitFor();
      await panel.getByText('1 approbation sur 2').waitFor();
      assert.equal(await panel.locator('.line .jira-chip').getAttribute('title'), 'Ticket Jira ABC-1');
      await panel.getByRole('heading', { name: 'Checks' }).waitFor();
      await panel.getByText('1 build en cours sur 3').waitFor();
      assert.equal(await panel.getByRole('button', { name: 'CI / build' }).getAttribute('title'), 'Ouvrir CI / build');
      assert.equal(await panel.getByRole('button', { name: 'lint' }).count(), 0);
      await panel.getByText('En cours · il y a 1 min').waitFor();
      const bar = panel.getByRole('progressbar', { name: 'Étapes terminées' });
      assert.equal(await bar.getAttribute('aria-valuenow'), '3');
      const reviewers = panel.getByRole('region', { name: 'Relecteurs' });
      assert.deepEqual(
        (await reviewers.locator('li').allInnerTexts()).map((line) => line.replace(/\s+/g, ' ').trim()),
        ['LM Léa Martin', 'MD Marc Dupont En attente']
      );
      await reviewers.getByRole('img', { name: 'Approuvé' }).waitFor();

      // The branch, then the watch.
      const switcher = panel.getByRole('button', { name: 'Basculer sur la branche' });
      assert.equal(await switcher.getAttribute('title'), 'Récupère feature/ABC-1-login si besoin, puis bascule dessus');
      await switcher.click();
      const bell = panel.getByRole('button', { name: 'Me prévenir à la fin des builds' });
      await bell.click();
      await panel.getByRole('button', { name: 'Ne plus suivre les builds' }).waitFor();
      await panel.getByText('Vous serez prévenu quand les 3 builds seront terminés.').waitFor();
      await panel.getByRole('button', { name: 'Ne plus suivre', exact: true }).click();
      await panel.getByRole('button', { name: 'Me prévenir à la fin des builds' }).waitFor();
      await panel.getByRole('button', { name: 'Ouvrir dans GitHub ↗' }).click();
      await t.page.getByRole('button', { name: 'Être sur la branche de la pull request' }).click();
      assert.equal(await panel.getByRole('button', { name: 'Branche actuelle' }).isDisabled(), true);

      const made = await calls(t);
      assert.ok(made.includes('pull_request_builds:12:feature/ABC-1-login'));
      assert.ok(made.includes('checkout:feature/ABC-1-login'));
      assert.ok(made.includes('open:https://github.com/octo/app/pull/12'));
    }
  },

  {
    name: 'Jira cards: section, status pill, clamp beyond 180 characters, assignee, parent, type and priority, retry, one read per key, local links refused',
    async run(t) {
      await t.openHarness('ForgePanels');
      const several = t.page.getByTestId('chips').locator('.jira-chip');
      assert.equal(await several.innerText(), '+3');
      assert.equal(await several.getAttribute('title'), '3 tickets Jira : ABC-1, ABC-2, ABC-3');
      const inPull = pullPanel(t).getByRole('region', { name: 'Tickets Jira' });
      await inPull.getByRole('heading', { name: 'Ticket Jira' }).waitFor();
      const first = inPull.getByRole('article', { name: 'Ticket ABC-1' });
      await first.getByRole('heading', { name: 'Connexion par e-mail' }).waitFor();
      assert.equal(await first.locator('.status').innerText(), 'EN COURS');
      const facts = (await first.locator('dl').innerText()).replace(/\s+/g, ' ');
      assert.match(facts, /Assigné LM Léa Martin/);
      assert.match(facts, /Parent ABC-0 Connexion et comptes/);
      assert.match(facts, /Type Story · priorité high/);
      await first.getByRole('button', { name: 'Afficher toute la description' }).click();
      await first.getByRole('button', { name: 'Réduire la description' }).waitFor();

      const side = t.page.locator('.side').getByRole('region', { name: 'Tickets Jira' });
      await side.getByRole('heading', { name: 'Tickets Jira (3)' }).waitFor();
      const second = side.getByRole('article', { name: 'Ticket ABC-2' });
      await second.getByRole('heading', { name: 'Limite de la description' }).waitFor();
      assert.equal(await second.locator('.status').count(), 0);
      assert.equal(await second.getByRole('button', { name: 'Afficher toute la description' }).count(), 0);
      const bare = (await second.locator('dl').innerText()).replace(/\s+/g, ' ');
      assert.match(bare, /Assigné Personne Parent Aucun/);
      assert.doesNotMatch(bare, /Type/);
      await second.getByRole('button', { name: 'Ouvrir dans Jira ↗' }).click();
      await second.getByText('Le navigateur n’a pas pu ouvrir cette page.').waitFor();

      const failed = side.getByRole('article', { name: 'Ticket ABC-9' });
      await failed.getByText('Introuvable : la ressource n’existe plus, ou votre compte ne la voit pas.').waitFor();
      await failed.getByRole('button', { name: 'Réessayer' }).click();
      await failed.getByRole('heading', { name: 'Ticket ABC-9' }).waitFor();

      const reads = (await calls(t)).filter((call) => call.startsWith('jira_issue:'));
      assert.deepEqual(reads.sort(), ['jira_issue:ABC-1', 'jira_issue:ABC-2', 'jira_issue:ABC-9', 'jira_issue:ABC-9']);
      assert.ok(!(await calls(t)).some((call) => call.startsWith('open:http:')));
    }
  }
];
