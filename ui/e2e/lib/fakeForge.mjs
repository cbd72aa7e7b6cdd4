// A scripted HTTP service on 127.0.0.1 standing for a forge's or Jira's API: answers by method
// and path (query included), records every request, and answers 404 to anything unscripted.
import { createServer } from 'node:http';

export async function startFakeService() {
  const routes = new Map();
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', async () => {
      const entry = { method: request.method, target: request.url, headers: request.headers, body };
      requests.push(entry);
      const route = routes.get(`${request.method} ${request.url}`);
      const answer = route ? await route(entry) : { status: 404, json: { message: 'Not Found' } };
      if (answer.delay) await new Promise((done) => setTimeout(done, answer.delay));
      response.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer.json ?? null));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    /** `answer` is `{status, json, delay}` or a function of the request giving one. */
    on(method, target, answer) {
      routes.set(`${method} ${target}`, typeof answer === 'function' ? answer : () => answer);
    },
    requestsTo(method, target) {
      return requests.filter((entry) => entry.method === method && entry.target === target);
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    }
  };
}
