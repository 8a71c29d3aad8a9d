// The real program, headless, pointed at the Cloudflare simulator: both started once per test file,
// the simulator driven through its admin interface, the program through its own local API.
import { randomBytes } from 'node:crypto';
import { readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';
import { runProgram, startProgram } from '../browser/program.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SIM_MAIN = resolve(root, 'tools/cloudflare-sim/main.mjs');

export const ORDERS_DB = 'pralune-orders';

export const newAccountID = () => randomBytes(16).toString('hex');

export async function startSim() {
  const state = tempDir('pralune-cf-sim-');
  const standIn = await startStandIn(SIM_MAIN, ['--state', state]);
  const { api, pages } = standIn.addresses;
  const admin = adminClient(standIn.addresses.admin);
  return {
    api,
    pages,
    admin,
    // Makes an account and a token reaching it, and gives {account, token}. `reach` is how the
    // token reaches it: "accounts" (listed) or "memberships".
    async accountWithToken({ name = 'Boutique', reach = 'accounts', pages: canPages = true, d1 = true } = {}) {
      const account = newAccountID();
      await admin.post('/accounts', { id: account, name });
      const token = `token-${account}`;
      await admin.post('/tokens', { token, label: name, [reach]: [account], pages: canPages, d1 });
      return { account, token, name };
    },
    defineToken: (spec) => admin.post('/tokens', spec),
    addAccount: (id, name) => admin.post('/accounts', { id, name }),
    arm: (fault) => admin.post('/faults', fault),
    disarm: () => admin.del('/faults'),
    // Requests received after sequence number `since`; `filter`: method and path glob.
    requests: (since = 0, filter = {}) =>
      admin.get(`/requests?${new URLSearchParams({ since: String(since), ...filter })}`),
    async lastSeq() {
      const log = await admin.get('/requests');
      return log.length ? log[log.length - 1].seq : 0;
    },
    projects: () => admin.get('/projects'),
    // Requests that ran a deployed worker since the simulator started.
    workerCalls: async () => (await admin.get('/worker-calls')).count,
    databases: () => admin.get('/databases'),
    // The API itself, as the merchant's token sees it; answers {status, body}.
    async cf(method, route, token, body) {
      const res = await fetch(`${api}${route}`, {
        method,
        headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return { status: res.status, body: await res.json() };
    },
    // The rows of the last statement; throws when D1 refuses.
    async query({ account, token }, db, sql, params) {
      const { status, body } = await this.cf('POST', `/accounts/${account}/d1/database/${db}/query`, token, { sql, ...(params ? { params } : {}) });
      if (!body.success) throw new Error(`D1 ${status}: ${JSON.stringify(body.errors)}`);
      return body.result.at(-1).results;
    },
    // A page of a deployed store, by its host name.
    site: (host, path) => hostRequest(pages, host, path),
    // An order posted to a deployed store's worker as its cart page posts it, from the shopper's
    // address `ip` (as Cloudflare reports it to workers); answers {status, body}.
    async order(host, order, ip) {
      await admin.put('/settings', { clientIp: ip });
      const answer = await hostRequest(pages, host, '/api/order', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(order),
      });
      return { status: answer.status, body: JSON.parse(answer.text) };
    },
    async stop() {
      await standIn.stop();
      rmSync(state, { recursive: true, force: true });
    },
  };
}

// A request to a deployed store by its host name, which fetch does not let a caller set; gives the
// answer's status, headers, bytes and text.
export function hostRequest(base, host, path, { method = 'GET', headers = {}, body } = {}) {
  const { port } = new URL(base);
  return new Promise((ok, fail) => {
    const req = http.request({ host: '127.0.0.1', port, path, method, headers: { ...headers, host } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        ok({ status: res.statusCode, headers: res.headers, bytes, text: bytes.toString('utf8') });
      });
    });
    req.on('error', fail);
    req.end(body);
  });
}

// Every other outside service points at a closed loopback port, so that nothing leaves the machine,
// unless `env` points it at a stand-in.
function programEnv(sim, env) {
  const nowhere = 'http://127.0.0.1:9';
  return {
    PRALUNEPAGES_CF: sim.api,
    PRALUNEPAGES_TELEGRAM: nowhere,
    PRALUNEPAGES_UPDATES: nowhere,
    PRALUNEPAGES_STOCK_DATA: resolve(root, 'tests/cloudflare/no-stock-app'),
    ...env,
  };
}

export async function startShop(sim, env = {}) {
  return shopClient(await startProgram([], {}, { env: programEnv(sim, env) }), sim, env);
}

// The program as the admin page talks to it: session cookie, own origin, JSON bodies.
function shopClient(program, sim, env) {
  const call = async (method, path, body) => {
    const res = await fetch(program.origin + path, {
      method,
      headers: {
        cookie: program.cookie,
        ...(method === 'GET' ? {} : { origin: program.origin, 'content-type': 'application/json' }),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
      // A request the program never answers fails its test instead of holding the run.
      signal: AbortSignal.timeout(120_000),
    });
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = text;
    }
    return { status: res.status, body: json };
  };
  return {
    program,
    dataDir: program.dataDir,
    get: (path) => call('GET', path),
    post: (path, body = {}) => call('POST', path, body),
    connect: (token, accountId = '') => call('POST', '/api/keys/cloudflare', { token, accountId }),
    publish: (id, project = '') => call('POST', `/api/sites/${id}/publish`, { project }),
    linkBot: (token) => call('POST', '/api/keys/telegram', { token }),
    detectChat: () => call('POST', '/api/telegram/detect'),
    importStock: (id, products) => call('POST', `/api/sites/${id}/stock/import`, { products }),
    log: () => readFileSync(join(program.dataDir, 'pralunepages.log'), 'utf8'),
    // Creates a store and gives its view; throws when refused.
    async createStore(title = 'Souk', samples = true) {
      const { status, body } = await call('POST', '/api/sites', { title, samples });
      if (status !== 200) throw new Error(`store not created: ${status} ${JSON.stringify(body)}`);
      return body.store;
    },
    async store(id) {
      const { status, body } = await call('GET', `/api/sites/${id}`);
      if (status !== 200) throw new Error(`store ${id}: ${status} ${JSON.stringify(body)}`);
      return body.store;
    },
    async saveItem(id, item) {
      const { status, body } = await call('POST', `/api/sites/${id}/items`, item);
      if (status !== 200) throw new Error(`item not saved: ${status} ${JSON.stringify(body)}`);
      return body;
    },
    stop: () => program.stop(),
    // Ends this run, calls `between` (files may be changed then), and starts the program again on
    // the same data folder.
    async restart(between = () => {}) {
      await program.stop({ keep: true });
      await between();
      return shopClient(await runProgram(program.appdata, programEnv(sim, env)), sim, env);
    },
  };
}
