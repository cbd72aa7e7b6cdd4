// The reporting bootstrap with a configuration: uncaught errors and rejections reach the back
// end as envelopes, with the address replaced and nothing the user typed or logged.
import assert from 'node:assert/strict';

const config = { dsn: 'https://0123456789abcdef@127.0.0.1/42', release: 'wrenlock@1.0.0', environment: 'essai' };

function envelopeEvents(bytes) {
  const lines = Buffer.from(bytes).toString('utf8').split('\n').filter(Boolean);
  const events = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    if (JSON.parse(lines[i]).type === 'event') events.push(JSON.parse(lines[i + 1]));
  }
  return events;
}

export default [
  {
    name: 'reporting: uncaught errors and rejections go to report_interface_errors as bytes, address 0.0.0.0, no breadcrumbs',
    allowPageErrors: true,
    async run(t) {
      t.answer('error_reporting_config', config);
      t.answer('report_interface_errors', null);
      const hosts = new Set();
      t.page.on('request', (request) => hosts.add(new URL(request.url()).host));
      await t.openHarness('Reporting');
      await t.page.evaluate(() => window.reportingStarted);
      await t.page.getByRole('textbox', { name: 'Mot de passe' }).fill('motdepasse-tres-secret');
      await t.page.getByTestId('press').click();
      await t.page.evaluate(() => console.log('journal-interne /home/ana/depot'));

      await t.page.evaluate(() => window.throwLater('Échec volontaire'));
      const deadline = Date.now() + 30_000;
      while (t.callsOf('report_interface_errors').length < 1 && Date.now() < deadline) await t.page.waitForTimeout(50);
      await t.page.evaluate(() => window.rejectLater('Rejet volontaire'));
      while (t.callsOf('report_interface_errors').length < 2 && Date.now() < deadline) await t.page.waitForTimeout(50);

      const sent = t.callsOf('report_interface_errors');
      assert.equal(sent.length, 2);
      assert.deepEqual(t.callsOf('error_reporting_config').map((call) => call.args), [{}]);
      const events = sent.flatMap((call) => envelopeEvents(call.args));
      assert.deepEqual(
        events.map((event) => event.exception.values[0].value),
        ['Échec volontaire', 'Rejet volontaire']
      );
      for (const event of events) {
        assert.equal(event.user.ip_address, '0.0.0.0');
        assert.equal(event.release, 'wrenlock@1.0.0');
        assert.equal(event.environment, 'essai');
        assert.ok(!event.breadcrumbs || event.breadcrumbs.length === 0);
      }
      for (const call of sent) {
        const text = Buffer.from(call.args).toString('utf8');
        assert.ok(!text.includes('motdepasse-tres-secret'));
        assert.ok(!text.includes('journal-interne'));
      }
      assert.deepEqual([...hosts], ['harness.test']);
    }
  },

  {
    name: 'reporting: a failed send stays silent and the page goes on',
    allowPageErrors: true,
    async run(t) {
      t.answer('error_reporting_config', config);
      t.answer('report_interface_errors', () => {
        throw 'Command report_interface_errors failed';
      });
      await t.openHarness('Reporting');
      await t.page.evaluate(() => window.reportingStarted);
      await t.page.evaluate(() => window.throwLater('Première'));
      const deadline = Date.now() + 30_000;
      while (t.callsOf('report_interface_errors').length < 1 && Date.now() < deadline) await t.page.waitForTimeout(50);
      assert.equal(t.callsOf('report_interface_errors').length, 1);
      await t.page.getByTestId('press').click();
    }
  },

  {
    name: 'reporting: without a configuration no reporting code loads and nothing is sent',
    async run(t) {
      t.answer('error_reporting_config', null);
      const scripts = [];
      t.page.on('response', async (response) => {
        if (response.url().endsWith('.js')) scripts.push(await response.text());
      });
      await t.openHarness('Reporting');
      await t.page.evaluate(() => window.reportingStarted);
      await t.page.waitForTimeout(200);
      assert.deepEqual(t.calls.map((call) => call.cmd), ['error_reporting_config']);
      assert.ok(scripts.length > 0);
      assert.ok(scripts.every((text) => !text.includes('report_interface_errors')));
    }
  }
];
