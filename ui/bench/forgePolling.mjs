// Forge requests of one simulated hour: the watcher following 5 repositories with 3 of the
// user's pull requests each, and the panels of one open repository view (lists and the selected
// pull request's builds), on a fake clock and a fake forge. The peer is the count the polling
// delays give when the two 30 s list caches are shared, worked out step by step beside the run.
//   what: ours N requests, peer M requests (peer), ratio Z (goal ≤ 1.0)
import { createServer } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const server = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  plugins: [svelte({ configFile: false, compilerOptions: { runes: true } })],
  resolve: { alias: { $lib: root + 'src/lib' } },
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] }
});
const { NotificationCentre, watchContext } = await server.ssrLoadModule('/src/lib/stores/notifications.svelte.ts');
const { PipelinesStore, PullRequestsStore } = await server.ssrLoadModule('/src/lib/stores/forgePanels.svelte.ts');
const { AtlassianStore } = await server.ssrLoadModule('/src/lib/stores/atlassian.svelte.ts');
const { defaultNotificationSettings } = await server.ssrLoadModule('/src/lib/logic/views.ts');
await server.close();

// The fake clock: timers fire in time order (then creation order), answers settle between them.
let now = 0;
let timerSeq = 0;
const timers = new Map();
const settle = async () => {
  for (let turn = 0; turn < 4; turn++) await new Promise((resolve) => setImmediate(resolve));
};
globalThis.setTimeout = (callback, ms = 0) => {
  const id = ++timerSeq;
  timers.set(id, { at: now + Math.max(0, ms), callback });
  return id;
};
globalThis.clearTimeout = (id) => void timers.delete(id);
Date.now = () => now;
async function advanceTo(end) {
  for (;;) {
    await settle();
    let next = null;
    for (const [id, timer] of timers) if (timer.at <= end && (next === null || timer.at < next[1].at)) next = [id, timer];
    if (next === null) break;
    timers.delete(next[0]);
    now = next[1].at;
    next[1].callback();
  }
  now = end;
  await settle();
}

const second = 1_000;
const minute = 60 * second;
const hour = 60 * minute;
const repositories = 5;
const pullIds = [1, 2, 3];
const rounds = [0, 30 * minute];

// Every build of pull request p in repository r runs from each round's start to its end.
const buildEnd = (r, p, start) => start + (5 + 3 * r + p) * minute;
const mainRun = (start) => [start + 2 * minute, start + 12 * minute];
const slug = (r) => `app${r}`;
const link = (r) => ({ forge: 'github', remote: 'origin', workspace: 'team', slug: slug(r), webUrl: `https://github.com/team/${slug(r)}` });
const repositoryOf = (l) => Number(l.slug.slice(3));

function pullRunning(r, p, t) {
  return rounds.some((start) => t >= start && t < buildEnd(r, p, start));
}
function lastRound(t) {
  return rounds.filter((start) => start <= t).at(-1);
}
function pipelineId(r, p, start) {
  return String(1000 * r + 10 * rounds.indexOf(start) + p);
}
function pipelinesAt(r, t) {
  const list = [];
  for (const start of rounds) {
    if (start > t) continue;
    for (const p of pullIds) {
      list.push({ id: pipelineId(r, p, start), pull: p, branch: `feature/${p}`, running: t < buildEnd(r, p, start) });
    }
    const [begin, end] = mainRun(start);
    if (t >= begin) list.push({ id: String(1000 * r + 500 + rounds.indexOf(start)), pull: null, branch: 'main', running: t < end });
  }
  return list;
}
const pipelineRecord = (r, entry) => ({
  id: entry.id,
  buildNumber: Number(entry.id),
  name: 'CI',
  displayNumber: null,
  pullRequest: entry.pull,
  state: entry.running ? 'inProgress' : 'successful',
  branch: entry.branch,
  createdAt: null,
  durationSeconds: entry.running ? null : 300,
  url: `https://github.com/team/${slug(r)}/actions/runs/${entry.id}`,
  steps: []
});
function statusesAt(r, p, t) {
  const start = lastRound(t);
  const state = pullRunning(r, p, t) ? 'inProgress' : 'successful';
  const updatedAt = Math.floor((pullRunning(r, p, t) ? start : buildEnd(r, p, start)) / second);
  return [
    { key: 'ci', name: 'CI', state, description: null, url: `https://github.com/team/${slug(r)}/actions/runs/${pipelineId(r, p, start)}`, updatedAt },
    { key: 'lint', name: 'Lint', state: 'successful', description: null, url: null, updatedAt: Math.floor(start / second) }
  ];
}
const pullRecord = (r, p, t) => ({
  id: p,
  title: `Changement ${p}`,
  sourceBranch: `feature/${p}`,
  destinationBranch: 'main',
  author: 'ada',
  createdAt: null,
  url: `https://github.com/team/${slug(r)}/pull/${p}`,
  reviewers: [],
  build: pullRunning(r, p, t) ? 'inProgress' : 'successful'
});

const counts = {};
const count = (command) => (counts[command] = (counts[command] ?? 0) + 1);
const forge = {
  async pullRequests(l) {
    count('pull_requests');
    const r = repositoryOf(l);
    return pullIds.map((p) => pullRecord(r, p, now));
  },
  async pullRequestStatuses(l, p) {
    count('pull_request_statuses');
    return statusesAt(repositoryOf(l), p, now);
  },
  async recentPipelines(l) {
    count('recent_pipelines');
    const r = repositoryOf(l);
    return pipelinesAt(r, now).map((entry) => pipelineRecord(r, entry)).reverse();
  },
  async pipelineDetail(l, id) {
    count('pipeline_detail');
    const r = repositoryOf(l);
    return pipelineRecord(r, pipelinesAt(r, now).find((entry) => entry.id === id));
  },
  async pipelineSteps() {
    count('pipeline_steps');
    return [
      { name: 'build', state: 'successful', durationSeconds: 30 },
      { name: 'test', state: 'inProgress', durationSeconds: null }
    ];
  },
  async pullRequestBuilds(l, p) {
    count('pull_request_builds');
    const r = repositoryOf(l);
    const statuses = statusesAt(r, p, now);
    const own = pipelinesAt(r, now).filter((entry) => entry.pull === p).at(-1);
    const pipeline = own ? { ...pipelineRecord(r, own), steps: [] } : null;
    return { statuses, pipeline, overall: statuses.some((status) => status.state === 'inProgress') ? 'inProgress' : 'successful' };
  },
  async settings() {
    return {};
  }
};
const references = { repositoryRefs: async () => ({ local: [{ name: 'main', upstream: 'origin/main' }] }) };

// The run: the watcher from the start, the first repository's view opened 7 s later with its
// first pull request selected.
const opened = 7 * second;
const atlassian = new AtlassianStore(forge);
const notifications = new NotificationCentre(
  { send: async () => true },
  {
    atlassianGateway: forge,
    referenceGateway: references,
    backoffs: atlassian.backoffs,
    caches: { pipelines: atlassian.pipelineCache, pulls: atlassian.pullRequestCache }
  },
  null
);
const workspace = Array.from({ length: repositories }, (_, r) => ({ path: `/r/${slug(r)}`, name: slug(r), forge: link(r) }));
const account = { displayName: 'ada', method: 'token' };
notifications.update(
  watchContext({
    settings: defaultNotificationSettings(),
    repositories: workspace,
    tabs: workspace.map((repository) => repository.path),
    accounts: { jira: null, bitbucket: null, gitlab: null, github: account, azure: null },
    ready: true
  })
);
await advanceTo(opened);
const panelOptions = (cache) => ({ gateway: forge, link: link(0), cache, backoff: atlassian.backoffs.github });
const pipelinesPanel = new PipelinesStore(panelOptions(atlassian.pipelineCache));
const pullsPanel = new PullRequestsStore(panelOptions(atlassian.pullRequestCache));
pipelinesPanel.start();
pullsPanel.start();
await settle();
pullsPanel.select(1);
// The hour is [0, 60 min): a read at 60 min belongs to the next one.
await advanceTo(hour - 1);
const noticesRaised = notifications.notices.length;
notifications.stop();
pipelinesPanel.dispose();
pullsPanel.dispose();
const ours = Object.values(counts).reduce((sum, n) => sum + n, 0);

// The peer: the same hour worked out from the delays alone. Panel list reads fill the caches;
// a watcher read within 30 s of one is free.
function peerCount() {
  const tally = {};
  const add = (command, n = 1) => (tally[command] = (tally[command] ?? 0) + n);
  const panelReads = { pulls: [], pipelines: [] };
  /** The time of the panel's read a watcher check at t takes its list from, or null. */
  const shared = (reads, t) => reads.findLast((at) => at <= t && t - at < 30 * second) ?? null;

  // Panels of repository 0: the lists (30 s / 60 s while something runs, else 120 s) and the
  // selected pull request's builds (a full read, then statuses and steps every 15 s while they run).
  for (let t = opened; t < hour; ) {
    add('recent_pipelines');
    panelReads.pipelines.push(t);
    t += pipelinesAt(0, t).some((entry) => entry.running) ? 30 * second : 120 * second;
  }
  for (let t = opened; t < hour; ) {
    add('pull_requests');
    panelReads.pulls.push(t);
    t += pullIds.some((p) => pullRunning(0, p, t)) ? 60 * second : 120 * second;
  }
  add('pull_request_builds');
  for (let t = opened; pullRunning(0, 1, t) && t + 15 * second < hour; ) {
    t += 15 * second;
    add('pull_request_statuses');
    add('pipeline_steps');
  }

  // The watcher, per repository: 30 s while one of the user's pull requests or a pipeline of
  // the user's branch runs, else 2 min; the pull-request list again after 5 min.
  for (let r = 0; r < repositories; r++) {
    let listedAt = null;
    for (let t = 0; t < hour; ) {
      if (listedAt === null || t - listedAt >= 5 * minute) {
        if (r !== 0 || shared(panelReads.pulls, t) === null) add('pull_requests');
        listedAt = t;
      }
      add('pull_request_statuses', pullIds.length);
      // A shared list shows the pipelines as they were when the panel read it.
      const listedAs = r === 0 ? shared(panelReads.pipelines, t) : null;
      if (listedAs === null) add('recent_pipelines');
      const mainRuns = pipelinesAt(r, listedAs ?? t).some((entry) => entry.branch === 'main' && entry.running);
      const busy = pullIds.some((p) => pullRunning(r, p, t)) || mainRuns;
      t += busy ? 30 * second : 120 * second;
    }
  }
  return tally;
}
const peerTally = peerCount();
const peer = Object.values(peerTally).reduce((sum, n) => sum + n, 0);

const detail = (tally) =>
  Object.entries(tally)
    .sort()
    .map(([command, n]) => `${command} ${n}`)
    .join(', ');
console.log(`  ours: ${detail(counts)}; ${noticesRaised} notices`);
console.log(`  peer: ${detail(peerTally)}`);
console.log(
  `forge requests in one hour, 5 watched repositories × 3 pull requests and one open view: ours ${ours} requests, peer ${peer} requests (the delays with shared caches), ratio ${(ours / peer).toFixed(2)} (goal ≤ 1.0)`
);
