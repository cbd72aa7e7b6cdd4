// A GitHub REST API on 127.0.0.1 for the browser scenarios (the back end reaches it through
// GITHUB_API_URL): the account, open pull requests with reviews, workflow runs and their jobs,
// check runs and commit statuses. A scenario changes `repositories` between requests; every
// request is logged as "GET /path".
import { createServer } from 'node:http';

const iso = (seconds) => new Date(seconds * 1000).toISOString();

/** A pull request as GitHub lists it. */
export function githubPull(number, { title = 'Ajoute la connexion', branch = 'feature/login', base = 'main', author = 'ada', sha } = {}) {
  return {
    number,
    title,
    head: { ref: branch, sha: sha ?? String(number).padStart(40, 'a') },
    base: { ref: base },
    user: { login: author },
    created_at: iso(1_772_355_600),
    html_url: `https://github.com/team/app/pull/${number}`,
    requested_reviewers: []
  };
}

/** A workflow run; `state` is one of queued, in_progress, success, failure, cancelled. */
export function githubRun(id, { name = 'CI', branch = 'main', state = 'in_progress', pull = null, workflow = 1, updated = 1_772_355_700 } = {}) {
  const completed = !['queued', 'in_progress'].includes(state);
  return {
    id,
    run_number: id,
    name,
    workflow_id: workflow,
    display_title: name,
    head_branch: branch,
    status: completed ? 'completed' : state,
    conclusion: completed ? state : null,
    pull_requests: pull === null ? [] : [{ number: pull }],
    created_at: iso(1_772_355_600),
    run_started_at: iso(1_772_355_600),
    updated_at: iso(updated),
    html_url: `https://github.com/team/app/actions/runs/${id}`
  };
}

export async function startFakeGitHub({ login = 'ada' } = {}) {
  const repositories = new Map();
  const requests = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push(`${request.method} ${url.pathname}`);
    const send = (status, body) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(body));
    };
    if (url.pathname === '/user') return send(200, { login, name: login });
    const match = /^\/repos\/([^/]+)\/([^/]+)(\/.*)?$/.exec(url.pathname);
    const repository = match && repositories.get(`${decodeURIComponent(match[1])}/${decodeURIComponent(match[2])}`);
    if (!repository) return send(404, { message: 'Not Found' });
    const rest = match[3] ?? '';
    const page = Number(url.searchParams.get('page') ?? '1');
    // Lists are served whole on their first page.
    const paged = (items) => (page > 1 ? [] : items);
    let found;
    if (rest === '/pulls') return send(200, paged(repository.pulls));
    if ((found = /^\/pulls\/(\d+)\/reviews$/.exec(rest))) return send(200, paged(repository.reviews?.[found[1]] ?? []));
    if ((found = /^\/pulls\/(\d+)$/.exec(rest))) {
      const pull = repository.pulls.find((candidate) => String(candidate.number) === found[1]);
      return pull ? send(200, pull) : send(404, { message: 'Not Found' });
    }
    if (rest === '/actions/runs') {
      const sha = url.searchParams.get('head_sha');
      const runs = sha === null ? repository.runs : (repository.runsOf?.[sha] ?? []);
      return send(200, { total_count: runs.length, workflow_runs: runs });
    }
    if ((found = /^\/actions\/runs\/(\d+)\/jobs$/.exec(rest))) return send(200, { jobs: paged(repository.jobs?.[found[1]] ?? []) });
    if ((found = /^\/actions\/runs\/(\d+)$/.exec(rest))) {
      const run = repository.runs.find((candidate) => String(candidate.id) === found[1]);
      return run ? send(200, run) : send(404, { message: 'Not Found' });
    }
    if ((found = /^\/commits\/([0-9a-f]+)\/check-runs$/.exec(rest))) return send(200, { check_runs: paged(repository.checkRuns?.[found[1]] ?? []) });
    if ((found = /^\/commits\/([0-9a-f]+)\/status$/.exec(rest))) return send(200, { statuses: repository.statuses?.[found[1]] ?? [] });
    return send(404, { message: 'Not Found' });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    repositories,
    requests,
    count: (prefix) => requests.filter((line) => line.startsWith(prefix)).length,
    close: () => new Promise((resolve) => server.close(resolve))
  };
}
