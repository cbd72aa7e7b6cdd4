#!/usr/bin/env node
// Browser scenarios: Debian's chromium driven by playwright-core, against the real back end
// through the test bridge, or against the test page of controls. Usage:
//   node e2e/run.mjs [text]     runs the scenarios whose name contains the text
// A scenario that fails runs once more, in a fresh page and bridge, before it counts as failed.
// Environment: WRENLOCK_TEST_BRIDGE (default ../build/wrenlock-test-bridge), CHROMIUM
// (default /usr/bin/chromium), E2E_JOBS (scenarios at once, default half the cores, 2 to 8).
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { startBridge } from './lib/bridge.mjs';
import { makeFixtures } from './lib/fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '..');
const results = join(here, '.results');
const harnessBuild = join(here, '.build');
const bridgeExecutable = process.env.WRENLOCK_TEST_BRIDGE ?? resolve(ui, '../build/wrenlock-test-bridge');
const chromiumExecutable = process.env.CHROMIUM ?? '/usr/bin/chromium';
const jobs = Number(process.env.E2E_JOBS ?? Math.min(8, Math.max(2, Math.floor(availableParallelism() / 2))));
const scenarioTimeout = 180_000;
const harnessOrigin = 'http://harness.test';
const installer = `(${readFileSync(join(here, 'lib/ipc-installer.js'), 'utf8').trim().replace(/;$/, '')})();`;

// The release policy of the program's pages; the test page has no inline script.
export const releasePolicy =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src ipc: http://ipc.localhost";

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json'
};

async function loadScenarios(filter) {
  const folder = join(here, 'scenarios');
  const all = [];
  for (const file of readdirSync(folder).filter((name) => name.endsWith('.mjs')).sort()) {
    const module = await import(pathToFileURL(join(folder, file)).href);
    for (const scenario of module.default) all.push({ ...scenario, file });
  }
  return filter ? all.filter((scenario) => scenario.name.includes(filter)) : all;
}

class TestContext {
  constructor(browser, scenario) {
    this.browser = browser;
    this.scenario = scenario;
    this.calls = [];
    this.problems = [];
    this.overrides = new Map();
    this.fixtures = makeFixtures();
    this.bridge = null;
    this.cleanups = [];
    /** The bridge's switches; a scenario's setup may add some (--forge-build FILE). */
    this.bridgeArgs = [];
  }

  /** Runs `task` when the scenario ends, after the bridge has stopped. */
  cleanup(task) {
    this.cleanups.push(task);
  }

  async start() {
    if (this.scenario.bridge) {
      if (!existsSync(bridgeExecutable)) throw new Error(`no test bridge at ${bridgeExecutable}: build it with make build`);
      this.bridge = await startBridge(
        bridgeExecutable,
        { ...this.fixtures.env, ...this.scenario.env, ...(await this.scenario.setup?.(this)) },
        { keyring: this.scenario.keyring, args: this.bridgeArgs }
      );
    }
    this.context = await this.browser.newContext({
      locale: 'fr-FR',
      timezoneId: 'Europe/Paris',
      viewport: { width: 1280, height: 800 },
      ...this.scenario.context
    });
    // Generous: a loaded machine (a parallel build, a sanitizer run) slows every step.
    this.context.setDefaultTimeout(30_000);
    await this.context.exposeBinding('__wrenlockTestInvoke', (_source, request) => this.handle(request));
    await this.context.addInitScript({ content: installer });
    await this.context.route(`${harnessOrigin}/**`, (route) => this.serveHarness(route));
    this.page = await this.context.newPage();
    this.page.on('console', (message) => {
      if (message.type() === 'error') this.problems.push(`console: ${message.text()}`);
    });
    this.page.on('pageerror', (error) => this.problems.push(`page: ${error.message}`));
    // A page's own alert() or confirm() is answered like the desktop's: as scripted, else cancelled.
    this.page.on('dialog', async (dialog) => {
      const kind = dialog.type();
      const answer =
        this.bridge && (kind === 'alert' || kind === 'confirm')
          ? await this.bridge.pageDialog(kind, dialog.message()).catch(() => ({ answer: false }))
          : { answer: false };
      if (!this.bridge) this.problems.push(`unscripted page dialog ${kind}: ${dialog.message()}`);
      await (answer.answer ? dialog.accept() : dialog.dismiss()).catch(() => {});
    });
    if (this.bridge) {
      await this.bridge.listen(async ({ event, payload }) => {
        await this.page
          .evaluate(([name, value]) => window.__WRENLOCK_IPC__?.emit(name, value), [event, payload])
          .catch(() => {});
      });
    }
  }

  async handle(request) {
    const bytes = request.bytesBase64 === undefined ? undefined : Buffer.from(request.bytesBase64, 'base64');
    this.calls.push({ cmd: request.cmd, args: bytes ?? request.args });
    const override = this.overrides.get(request.cmd);
    if (override) {
      try {
        return { ok: (await override.answer(bytes ?? request.args)) ?? null };
      } catch (error) {
        return { err: error };
      }
    }
    // The bridge's text as it came: the page parses it once, as the shell's page does, and the
    // binding carries one string instead of a structure it would walk and copy.
    if (this.bridge) return this.bridge.invokeText(request);
    return { err: `Command ${request.cmd} not found` };
  }

  /** Answers a command in the runner instead of the bridge: `answer` gives the result or throws the failure. */
  answer(cmd, answer) {
    this.overrides.set(cmd, { answer: typeof answer === 'function' ? answer : () => answer });
  }

  callsOf(cmd) {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  async serveHarness(route) {
    const path = new URL(route.request().url()).pathname;
    const file = join(harnessBuild, path === '/' ? 'index.html' : path);
    if (!file.startsWith(harnessBuild) || !existsSync(file)) return route.fulfill({ status: 404, body: 'introuvable' });
    const headers = { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = `${releasePolicy}; script-src 'self'`;
    return route.fulfill({ status: 200, headers, body: readFileSync(file) });
  }

  /** Opens the test page with one fixture of ui/e2e/harness/fixtures mounted. */
  async openHarness(fixture) {
    await this.page.goto(`${harnessOrigin}/index.html?fixture=${fixture}`);
    await this.page.waitForSelector('html[data-harness-ready]');
  }

  /** Opens a page of the program, served by the bridge from its asset table. */
  async openApp(path = '/') {
    await this.page.goto(new URL(path, this.bridge.url).href);
  }

  async screenshot(name) {
    const folder = join(results, 'shots');
    mkdirSync(folder, { recursive: true });
    await this.page.screenshot({ path: join(folder, `${name}.png`), fullPage: true });
  }

  async finish(failed) {
    if (failed && this.page) {
      mkdirSync(join(results, 'failures'), { recursive: true });
      const name = this.scenario.name.replace(/[^\p{L}\p{N}]+/gu, '-').slice(0, 80);
      await this.page.screenshot({ path: join(results, 'failures', `${name}.png`) }).catch(() => {});
    }
    let unscripted = [];
    if (this.bridge) {
      unscripted = (await this.bridge.dialogs().catch(() => [])).filter((dialog) => dialog.unscripted);
    }
    await this.context?.close().catch(() => {});
    await this.bridge?.stop().catch(() => {});
    for (const task of this.cleanups.reverse()) await Promise.resolve(task()).catch(() => {});
    this.fixtures.remove();
    return unscripted;
  }
}

async function runOne(browser, scenario) {
  const t = new TestContext(browser, scenario);
  let failure = null;
  try {
    await t.start();
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no end after ${scenarioTimeout / 1000} s`)), scenarioTimeout);
    });
    await Promise.race([scenario.run(t), timeout]).finally(() => clearTimeout(timer));
    if (!scenario.allowPageErrors && t.problems.length > 0) failure = new Error(t.problems.join('\n'));
  } catch (error) {
    failure = error;
  }
  const unscripted = await t.finish(failure !== null).catch(() => []);
  if (!failure && unscripted.length > 0) {
    failure = new Error(
      unscripted.map((dialog) => `unscripted dialog ${dialog.kind}: ${dialog.title ?? ''} ${dialog.message ?? ''}`).join('\n')
    );
  }
  return failure;
}

async function main() {
  let scenarios = await loadScenarios(process.argv[2]);
  // A build without the test bridge (it is a target of the C++ build) runs the other scenarios
  // and says which it could not.
  if (!existsSync(bridgeExecutable)) {
    const skipped = scenarios.filter((scenario) => scenario.bridge);
    if (skipped.length > 0) console.log(`skipped ${skipped.length} scenarios: no test bridge at ${bridgeExecutable}`);
    scenarios = scenarios.filter((scenario) => !scenario.bridge);
  }
  if (scenarios.some((scenario) => !scenario.bridge || scenario.harness)) {
    await build({ configFile: join(here, 'vite.config.ts'), logLevel: 'warn' });
  }
  const browser = await chromium.launch({
    executablePath: chromiumExecutable,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync']
  });
  let passed = 0;
  let failed = 0;
  let rerunPassed = 0;
  const report = (failure) => `    ${String(failure.stack ?? failure).replace(/\n/g, '\n    ')}`;
  const queue = [...scenarios];
  const worker = async () => {
    for (let scenario = queue.shift(); scenario; scenario = queue.shift()) {
      const first = await runOne(browser, scenario);
      if (!first) {
        passed++;
        console.log(`✓ ${scenario.name}`);
        continue;
      }
      // Like ctest's until-pass:2, a safety net only: a fresh page and bridge, both outcomes shown.
      console.log(`↻ ${scenario.name} (${scenario.file}) failed once, run again:\n${report(first)}`);
      const second = await runOne(browser, scenario);
      if (second) {
        failed++;
        console.log(`✗ ${scenario.name} (${scenario.file}) failed twice; the second time:\n${report(second)}`);
      } else {
        passed++;
        rerunPassed++;
        console.log(`✓ ${scenario.name} (passed when run again)`);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, jobs) }, worker));
  await browser.close();
  const again = rerunPassed > 0 ? ` (${rerunPassed} only when run again)` : '';
  console.log(`scenarios: ${passed} passed${again}, ${failed} failed`);
  process.exit(failed > 0 || passed === 0 ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  console.log('scenarios: 0 passed, 1 failed');
  process.exit(1);
});
