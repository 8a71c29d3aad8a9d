import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../lib/testing.mjs';
import { apiClient, asPart, deploy, deploymentForm, hashOf, settled, siteRequest, workerBundle } from './client.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SIM_MAIN = path.join(HERE, '..', 'main.mjs');
const TELEGRAM_MAIN = path.join(HERE, '..', '..', 'fakes', 'telegram', 'main.mjs');

const ACCOUNT = 'a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1';
const OTHER_ACCOUNT = 'b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2';
const TOKEN = 'merchant-token-0001';
const MEMBER_TOKEN = 'member-only-token-01';
const NO_PAGES_TOKEN = 'no-pages-token-0001';
const NO_D1_TOKEN = 'no-d1-token-000001';
const OTHER_TOKEN = 'other-account-token-1';
const BOT_TOKEN = '7000001:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw';

const HEADERS_FILE = [
  '/*',
  '  Cache-Control: public, max-age=0, must-revalidate',
  '  X-Frame-Options: DENY',
  '/assets/*',
  '  Cache-Control: public, max-age=31536000, immutable',
  '  ! Referrer-Policy',
  '',
].join('\n');
const ORDER_WORKER = `export default {
  async fetch(request, env, ctx) {
    const url = new URL(request.url);
    if (url.pathname === '/api/order') {
      const id = crypto.randomUUID().slice(0, 12);
      await env.DB.prepare('INSERT INTO orders (id, ip, page, note) VALUES (?, ?, ?, ?)')
        .bind(id, request.headers.get('cf-connecting-ip') ?? '', url.host, env.NOTE ?? '').run();
      if (env.TG_TOKEN && env.TG_CHAT) {
        ctx.waitUntil(fetch(env.TG_API + '/bot' + env.TG_TOKEN + '/sendMessage', {
          method: 'POST', headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ chat_id: env.TG_CHAT, text: 'order ' + id }),
        }));
      }
      return Response.json({ ok: true, id });
    }
    if (url.pathname === '/env') return Response.json({ note: env.NOTE ?? null, chat: env.TG_CHAT ?? null, secret: env.TG_TOKEN ?? null });
    return env.ASSETS.fetch(request);
  },
};`;

let sim;
let simAdmin;
let cf;
let telegram;
let stateDir;

async function startSim() {
  sim = await startStandIn(SIM_MAIN, ['--state', stateDir]);
  simAdmin = adminClient(sim.addresses.admin);
  cf = apiClient(sim.addresses.api);
}

before(async () => {
  stateDir = tempDir('cf-sim-');
  [telegram] = await Promise.all([startStandIn(TELEGRAM_MAIN, ['--state', tempDir('cf-sim-tg-')]), startSim()]);
  await simAdmin.post('/accounts', { id: ACCOUNT, name: 'Boutique Amina' });
  await simAdmin.post('/accounts', { id: OTHER_ACCOUNT, name: 'Other' });
  await simAdmin.post('/tokens', { token: TOKEN, label: 'merchant', accounts: [ACCOUNT] });
  await simAdmin.post('/tokens', { token: MEMBER_TOKEN, label: 'member', memberships: [ACCOUNT] });
  await simAdmin.post('/tokens', { token: NO_PAGES_TOKEN, accounts: [ACCOUNT], pages: false });
  await simAdmin.post('/tokens', { token: NO_D1_TOKEN, accounts: [ACCOUNT], d1: false });
  await simAdmin.post('/tokens', { token: OTHER_TOKEN, accounts: [OTHER_ACCOUNT] });
});

after(() => Promise.all([sim.stop(), telegram.stop()]));

const accountRoute = (suffix, account = ACCOUNT) => `/accounts/${account}${suffix}`;

function assertCfError(res, status, code, message) {
  assert.equal(res.status, status, JSON.stringify(res.body));
  assert.equal(res.body.success, false);
  assert.equal(res.body.errors[0].code, code);
  if (message) assert.match(res.body.errors[0].message, message);
}

describe('accounts and tokens', () => {
  test('a token lists its accounts in the envelope with result_info', async () => {
    const res = await cf('GET', '/accounts?per_page=50', { token: TOKEN });
    assert.equal(res.status, 200);
    assert.deepEqual([res.body.success, res.body.errors, res.body.messages], [true, [], []]);
    assert.deepEqual(res.body.result.map((a) => [a.id, a.name]), [[ACCOUNT, 'Boutique Amina']]);
    assert.equal(res.body.result_info.total_count, 1);
  });

  test('an account reached through memberships only is absent from /accounts', async () => {
    assert.deepEqual((await cf('GET', '/accounts?per_page=50', { token: MEMBER_TOKEN })).body.result, []);
    const memberships = await cf('GET', '/memberships?per_page=50', { token: MEMBER_TOKEN });
    assert.deepEqual(memberships.body.result.map((m) => m.account), [{ id: ACCOUNT, name: 'Boutique Amina' }]);
    assert.equal((await cf('GET', accountRoute('/pages/projects?per_page=1'), { token: MEMBER_TOKEN })).status, 200);
  });

  test('/accounts may list an account the token is no member of and cannot use; an account-owned token is refused /memberships', async () => {
    await simAdmin.post('/tokens', { token: 'listed-only-token', accounts: [ACCOUNT], listed: [OTHER_ACCOUNT] });
    const listed = await cf('GET', '/accounts', { token: 'listed-only-token' });
    assert.deepEqual(listed.body.result.map((a) => a.id), [OTHER_ACCOUNT, ACCOUNT]);
    const memberships = await cf('GET', '/memberships', { token: 'listed-only-token' });
    assert.deepEqual(memberships.body.result.map((m) => m.account.id), [ACCOUNT]);
    assertCfError(await cf('GET', accountRoute('/pages/projects', OTHER_ACCOUNT), { token: 'listed-only-token' }), 403, 9109);

    await simAdmin.post('/tokens', { token: 'account-owned-token', accounts: [ACCOUNT], accountOwned: true });
    assertCfError(await cf('GET', '/memberships', { token: 'account-owned-token' }), 403, 9106);
    assert.deepEqual((await cf('GET', '/accounts', { token: 'account-owned-token' })).body.result.map((a) => a.id), [ACCOUNT]);
  });

  const refusals = [
    ['no Authorization header', (route) => cf('GET', route), 400, 9106],
    ['a malformed Authorization header', (route) => cf('GET', route, { headers: { authorization: 'Token x y' } }), 400, 6003],
    ['an empty bearer token', (route) => cf('GET', route, { headers: { authorization: 'Bearer ' } }), 400, 6003],
    ['an unknown token', (route) => cf('GET', route, { token: 'never-defined-token' }), 401, 1000],
    ['a token of another account', (route) => cf('GET', route, { token: OTHER_TOKEN }), 403, 9109],
  ];
  for (const [name, call, status, code] of refusals) {
    test(`${name} is refused with ${status}/${code}`, async () => {
      assertCfError(await call(accountRoute('/pages/projects?per_page=1')), status, code);
    });
  }

  test('a token without a permission is refused on that product only, with 403/10000', async () => {
    const pages = accountRoute('/pages/projects?per_page=1');
    const d1 = accountRoute('/d1/database?per_page=10');
    assertCfError(await cf('GET', pages, { token: NO_PAGES_TOKEN }), 403, 10000);
    assert.equal((await cf('GET', d1, { token: NO_PAGES_TOKEN })).status, 200);
    assertCfError(await cf('GET', d1, { token: NO_D1_TOKEN }), 403, 10000);
    assert.equal((await cf('GET', pages, { token: NO_D1_TOKEN })).status, 200);
    assert.equal((await cf('GET', '/accounts', { token: NO_PAGES_TOKEN })).status, 200);
  });

  test('a removed token stops working', async () => {
    await simAdmin.post('/tokens', { token: 'short-lived-token', accounts: [ACCOUNT] });
    assert.equal((await cf('GET', '/accounts', { token: 'short-lived-token' })).status, 200);
    await simAdmin.del('/tokens', { token: 'short-lived-token' });
    assertCfError(await cf('GET', '/accounts', { token: 'short-lived-token' }), 401, 1000);
  });

  test('an unknown route answers in the envelope', async () => {
    assertCfError(await cf('GET', '/zones', { token: TOKEN }), 404, 7000);
  });
});

describe('Pages projects', () => {
  const projects = accountRoute('/pages/projects');

  test('creating, reading and listing a project', async () => {
    const created = await cf('POST', projects, { token: TOKEN, body: { name: 'souk', production_branch: 'main' } });
    assert.equal(created.status, 200);
    assert.deepEqual([created.body.result.name, created.body.result.subdomain], ['souk', 'souk.pages.dev']);
    const one = await cf('GET', `${projects}/souk`, { token: TOKEN });
    assert.equal(one.body.result.subdomain, 'souk.pages.dev');
    const list = await cf('GET', `${projects}?per_page=1`, { token: TOKEN });
    assert.equal(list.body.result_info.per_page, 1);
  });

  test('a taken name, a missing project and a malformed name are refused', async () => {
    assertCfError(await cf('POST', projects, { token: TOKEN, body: { name: 'souk' } }), 409, 8000002, /already exists/);
    assertCfError(await cf('GET', `${projects}/nothing-here`, { token: TOKEN }), 404, 8000007);
    assertCfError(await cf('POST', projects, { token: TOKEN, body: { name: 'Bad_Name' } }), 400, 8000011);
  });

  test('a name another account holds gets its own pages.dev name', async () => {
    const other = await cf('POST', accountRoute('/pages/projects', OTHER_ACCOUNT), { token: OTHER_TOKEN, body: { name: 'souk' } });
    assert.equal(other.status, 200);
    assert.match(other.body.result.subdomain, /^souk-[0-9a-f]{4}\.pages\.dev$/);
  });

  test('PATCH merges variables, hides secrets and removes a variable given as null', async () => {
    const db = await cf('POST', accountRoute('/d1/database'), { token: TOKEN, body: { name: 'souk-config-db' } });
    const config = {
      compatibility_date: '2025-09-01',
      d1_databases: { DB: { id: db.body.result.uuid } },
      env_vars: { TG_CHAT: { type: 'plain_text', value: '501' }, TG_TOKEN: { type: 'secret_text', value: BOT_TOKEN } },
    };
    const patched = await cf('PATCH', `${projects}/souk`, { token: TOKEN, body: { deployment_configs: { preview: config, production: config } } });
    assert.equal(patched.status, 200);
    assert.deepEqual(patched.body.result.deployment_configs.production.env_vars, {
      TG_CHAT: { type: 'plain_text', value: '501' },
      TG_TOKEN: { type: 'secret_text' },
    });
    assert.ok(!JSON.stringify(patched.body).includes(BOT_TOKEN));
    const removed = await cf('PATCH', `${projects}/souk`, {
      token: TOKEN,
      body: { deployment_configs: { production: { env_vars: { TG_TOKEN: null, TG_CHAT: { type: 'plain_text', value: '' } } } } },
    });
    assert.deepEqual(removed.body.result.deployment_configs.production.env_vars, { TG_CHAT: { type: 'plain_text', value: '' } });
    assert.deepEqual(removed.body.result.deployment_configs.production.d1_databases, { DB: { id: db.body.result.uuid } });
  });

  test('PATCH refuses a binding to a database the account does not have, and changes nothing', async () => {
    const res = await cf('PATCH', `${projects}/souk`, {
      token: TOKEN,
      body: { deployment_configs: { production: { env_vars: { X: { type: 'plain_text', value: '1' } }, d1_databases: { DB: { id: 'missing' } } } } },
    });
    assertCfError(res, 400, 8000000, /no database/);
    const now = await cf('GET', `${projects}/souk`, { token: TOKEN });
    assert.equal(now.body.result.deployment_configs.production.env_vars.X, undefined);
  });
});

describe('direct upload checks', () => {
  const projectRoute = accountRoute('/pages/projects/uploads');
  const file = Buffer.from('<h1>hello</h1>');
  const key = hashOf('/index.html', file);
  let jwt;

  before(async () => {
    await cf('POST', accountRoute('/pages/projects'), { token: TOKEN, body: { name: 'uploads' } });
    jwt = (await cf('GET', `${projectRoute}/upload-token`, { token: TOKEN })).body.result.jwt;
  });

  test('check-missing, upload and upsert-hashes with the upload token', async () => {
    const hashes = { hashes: [key] };
    assert.deepEqual((await cf('POST', '/pages/assets/check-missing', { token: jwt, body: hashes })).body.result, [key]);
    const asset = { key, value: file.toString('base64'), metadata: { contentType: 'text/html' }, base64: true };
    assert.equal((await cf('POST', '/pages/assets/upload', { token: jwt, body: [asset] })).status, 200);
    assert.deepEqual((await cf('POST', '/pages/assets/check-missing', { token: jwt, body: hashes })).body.result, []);
    assert.equal((await cf('POST', '/pages/assets/upsert-hashes', { token: jwt, body: hashes })).status, 200);
  });

  test("assets are held per account: another account's project lacks them", async () => {
    await cf('POST', accountRoute('/pages/projects', OTHER_ACCOUNT), { token: OTHER_TOKEN, body: { name: 'elsewhere' } });
    const otherJwt = (await cf('GET', accountRoute('/pages/projects/elsewhere/upload-token', OTHER_ACCOUNT), { token: OTHER_TOKEN })).body.result.jwt;
    assert.deepEqual((await cf('POST', '/pages/assets/check-missing', { token: otherJwt, body: { hashes: [key] } })).body.result, [key]);
  });

  test('the upload token works on the asset routes only, and the API token not there', async () => {
    assertCfError(await cf('POST', '/pages/assets/check-missing', { token: TOKEN, body: { hashes: [key] } }), 401, 10000);
    assertCfError(await cf('GET', '/accounts', { token: jwt }), 401, 1000);
    assertCfError(await cf('POST', '/pages/assets/check-missing', { token: `${jwt.slice(0, -2)}xx`, body: { hashes: [key] } }), 401, 10000);
  });

  test('an upload token expires after the lifetime the settings give, with code 8000013', async () => {
    await simAdmin.put('/settings', { uploadTokenSeconds: 0.3 });
    try {
      const short = (await cf('GET', `${projectRoute}/upload-token`, { token: TOKEN })).body.result.jwt;
      assert.equal((await cf('POST', '/pages/assets/check-missing', { token: short, body: { hashes: [key] } })).status, 200);
      await new Promise((resolve) => setTimeout(resolve, 400));
      assertCfError(await cf('POST', '/pages/assets/check-missing', { token: short, body: { hashes: [key] } }), 401, 8000013, /expired/);
    } finally {
      await simAdmin.put('/settings', { uploadTokenSeconds: 3600 });
    }
  });

  const badAssets = [
    ['a key that is not 32 hex digits', { key: 'ABC', value: 'eA==', metadata: { contentType: 'text/plain' }, base64: true }, /key/],
    ['base64 not true', { key, value: 'eA==', metadata: { contentType: 'text/plain' }, base64: false }, /base64 must be true/],
    ['unpadded Base64', { key, value: 'eA', metadata: { contentType: 'text/plain' }, base64: true }, /standard padded Base64/],
    ['URL-safe Base64', { key, value: '-_8=', metadata: { contentType: 'text/plain' }, base64: true }, /standard padded Base64/],
    ['no content type', { key, value: 'eA==', metadata: {}, base64: true }, /contentType/],
  ];
  for (const [name, asset, message] of badAssets) {
    test(`an upload with ${name} is refused`, async () => {
      assertCfError(await cf('POST', '/pages/assets/upload', { token: jwt, body: [asset] }), 400, 8000000, message);
    });
  }

  test('upsert-hashes refuses hashes that were never uploaded', async () => {
    assertCfError(await cf('POST', '/pages/assets/upsert-hashes', { token: jwt, body: { hashes: ['0'.repeat(32)] } }), 400, 8000000, /never uploaded/);
  });

  const badForms = [
    ['a JSON body instead of a form', async () => ({ manifest: {} }), /multipart/],
    ['no manifest', async () => {
      const form = new FormData();
      form.set('branch', 'main');
      return form;
    }, /no "manifest"/],
    ['a manifest naming a hash never uploaded', () => deploymentForm({ '/index.html': 'f'.repeat(32) }), /never uploaded/],
    ['a manifest whose hash does not fit the extension', () => deploymentForm({ '/index.css': key }), /not the hash of its content/],
    ['a manifest path without a leading slash', () => deploymentForm({ 'index.html': key }), /begin with/],
    ['an unexpected part', async () => {
      const form = await deploymentForm({ '/index.html': key });
      form.set('_worker.js', 'export default {}');
      return form;
    }, /unexpected part "_worker.js"/],
    ['a bundle without metadata', async () => {
      const form = await deploymentForm({ '/index.html': key });
      const bundle = new FormData();
      bundle.set('_worker.js', new Blob(['export default {}'], { type: 'application/javascript+module' }), '_worker.js');
      form.set('_worker.bundle', await asPart(bundle), '_worker.bundle');
      return form;
    }, /no "metadata"/],
    ['a module with a plain script type', async () => {
      const form = await deploymentForm({ '/index.html': key });
      form.set('_worker.bundle', await asPart(workerBundle('export default {}', 'application/javascript')), '_worker.bundle');
      return form;
    }, /application\/javascript\+module/],
    ['a bundle that is a text field', async () => {
      const form = await deploymentForm({ '/index.html': key });
      form.set('_worker.bundle', 'export default {}');
      return form;
    }, /file part/],
    ['_headers as a text field', async () => {
      const form = await deploymentForm({ '/index.html': key });
      form.set('_headers', '/*\n  X-A: b');
      return form;
    }, /_headers must be a file part/],
    ...[
      ['no version', { include: ['/api/*'] }, /version/],
      ['no include rule', { version: 1, include: [], exclude: [] }, /at least one rule/],
      ['a rule without a leading slash', { version: 1, include: ['api/*'] }, /must begin with/],
      ['101 rules', { version: 1, include: Array.from({ length: 101 }, (_, i) => `/r${i}`) }, /more than 100 rules/],
    ].map(([what, routes, message]) => [`a _routes.json with ${what}`, () => deploymentForm({ '/index.html': key }, { routes }), message]),
  ];
  for (const [name, makeBody, message] of badForms) {
    test(`a deployment with ${name} is refused`, async () => {
      const res = await cf('POST', `${projectRoute}/deployments`, { token: TOKEN, body: await makeBody() });
      assertCfError(res, 400, 8000000, message);
    });
  }

  test('the refused deployments left none behind', async () => {
    assert.deepEqual((await cf('GET', `${projectRoute}/deployments`, { token: TOKEN })).body.result, []);
  });

  test('a deployment is queued when its request answers, and a worker that does not start fails its deploy stage', async () => {
    const created = await cf('POST', `${projectRoute}/deployments`, { token: TOKEN, body: await deploymentForm({ '/index.html': key }, { worker: 'export default {' }) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    assert.deepEqual(created.body.result.latest_stage, { name: 'queued', status: 'active', started_on: created.body.result.created_on, ended_on: null });
    assert.deepEqual(created.body.result.stages.map((s) => [s.name, s.status]),
      [['queued', 'active'], ['initialize', 'idle'], ['clone_repo', 'idle'], ['build', 'idle'], ['deploy', 'idle']]);

    const route = `${projectRoute}/deployments/${created.body.result.id}`;
    const done = await settled(cf, TOKEN, route);
    assert.deepEqual(done.body.result.stages.map((s) => s.status), ['success', 'success', 'success', 'success', 'failure']);
    const logs = await cf('GET', `${route}/history/logs`, { token: TOKEN });
    assert.match(logs.body.result.data.at(-1).line, /^Error: Failed to publish your Function\. Got error: .*failed to start/);
    assert.equal(logs.body.result.total, logs.body.result.data.length);
    assertCfError(await cf('GET', `${projectRoute}/deployments/00000000-0000-0000-0000-000000000000`, { token: TOKEN }), 404, 8000009);
    const listed = (await cf('GET', `${projectRoute}/deployments`, { token: TOKEN })).body.result;
    assert.deepEqual(listed.map((d) => d.id), [created.body.result.id], 'a failed deployment stays listed');
    assert.equal((await cf('GET', projectRoute, { token: TOKEN })).body.result.latest_deployment, null, 'and is never live');
  });
});

describe('D1', () => {
  const databases = accountRoute('/d1/database');
  let db;

  before(async () => {
    db = (await cf('POST', databases, { token: TOKEN, body: { name: 'pralune-orders-old' } })).body.result;
  });

  test('the list takes pages of 10 to 10000 databases', async () => {
    for (const size of ['1', '9', '10001', 'x']) assertCfError(await cf('GET', `${databases}?per_page=${size}`, { token: TOKEN }), 400, 7400, /per_page/);
    assert.equal((await cf('GET', `${databases}?per_page=10`, { token: TOKEN })).body.result_info.per_page, 10);
  });

  test('the name filter matches names that contain it, and a taken name is refused', async () => {
    const found = await cf('GET', `${databases}?name=pralune-orders`, { token: TOKEN });
    assert.deepEqual(found.body.result.map((d) => d.name), ['pralune-orders-old']);
    assertCfError(await cf('POST', databases, { token: TOKEN, body: { name: 'pralune-orders-old' } }), 400, 7502);
    assert.deepEqual((await cf('GET', `${databases}?name=nothing`, { token: TOKEN })).body.result, []);
  });

  test('a query answers one result per statement and binds params in order across them', async () => {
    const query = `${databases}/${db.uuid}/query`;
    const schema = await cf('POST', query, {
      token: TOKEN,
      body: { sql: 'CREATE TABLE IF NOT EXISTS t (a TEXT, b INTEGER, c TEXT);\nCREATE INDEX IF NOT EXISTS t_a ON t(a)' },
    });
    assert.equal(schema.body.result.length, 2);
    const res = await cf('POST', query, {
      token: TOKEN,
      body: {
        sql: "INSERT INTO t VALUES (?, ?, 'x;y'); -- a comment; with a semicolon\nINSERT INTO t VALUES (?1, ?2, NULL); SELECT a, b, c FROM t WHERE b > ? ORDER BY c",
        params: ['one', 1, 'two', 2, 0],
      },
    });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    assert.equal(res.body.result.length, 3);
    assert.deepEqual(res.body.result[2].results, [{ a: 'two', b: 2, c: null }, { a: 'one', b: 1, c: 'x;y' }]);
    assert.equal(res.body.result[0].success, true);
    assert.equal(typeof res.body.result[0].meta.changes, 'number');
  });

  const badQueries = [
    ['a wrong number of params', { sql: 'SELECT ?', params: [] }, 400, 7500, /parameter/],
    ['an SQL error', { sql: 'SELECT * FROM no_such_table' }, 400, 7500, /no such table/],
    ['no statement at all', { sql: ' -- nothing\n ' }, 400, 7500, /No SQL statements/],
    ['an object as a param', { sql: 'SELECT ?', params: [{}] }, 400, 7500, /params/],
  ];
  for (const [name, body, status, code, message] of badQueries) {
    test(`a query with ${name} is refused`, async () => {
      assertCfError(await cf('POST', `${databases}/${db.uuid}/query`, { token: TOKEN, body }), status, code, message);
    });
  }

  test('a failed batch changes nothing', async () => {
    const query = `${databases}/${db.uuid}/query`;
    await cf('POST', query, { token: TOKEN, body: { sql: "INSERT INTO t VALUES ('three', 3, NULL); SELECT * FROM missing" } });
    const count = await cf('POST', query, { token: TOKEN, body: { sql: "SELECT count(*) AS n FROM t WHERE a = 'three'" } });
    assert.deepEqual(count.body.result[0].results, [{ n: 0 }]);
  });

  test('an unknown database is not found', async () => {
    assertCfError(await cf('POST', `${databases}/00000000-0000-0000-0000-000000000000/query`, { token: TOKEN, body: { sql: 'SELECT 1' } }), 404, 7404);
  });
});

describe('a deployment made by hand', () => {
  const project = 'boutique';
  const projectRoute = accountRoute(`/pages/projects/${project}`);
  const host = 'boutique.pages.dev';
  let dbId;
  let first;

  async function configure(note) {
    const config = {
      compatibility_date: '2025-09-01',
      d1_databases: { DB: { id: dbId } },
      env_vars: {
        NOTE: { type: 'plain_text', value: note },
        TG_CHAT: { type: 'plain_text', value: '501' },
        TG_TOKEN: { type: 'secret_text', value: BOT_TOKEN },
      },
    };
    const res = await cf('PATCH', projectRoute, { token: TOKEN, body: { deployment_configs: { preview: config, production: config } } });
    assert.equal(res.status, 200, JSON.stringify(res.body));
  }

  const orders = async () =>
    (await cf('POST', accountRoute(`/d1/database/${dbId}/query`), { token: TOKEN, body: { sql: 'SELECT id, ip, page, note FROM orders WHERE note = ? ORDER BY rowid', params: ['first'] } })).body.result[0].results;

  before(async () => {
    const telegramAdmin = adminClient(telegram.addresses.admin);
    await telegramAdmin.post('/bots', { token: BOT_TOKEN, username: 'shop_bot' });
    await telegramAdmin.post('/bots/7000001/updates', { chat: { id: 501, type: 'private', first_name: 'Amina' } });
    await simAdmin.put('/settings', { telegram: telegram.addresses.base });

    await cf('POST', accountRoute('/pages/projects'), { token: TOKEN, body: { name: project, production_branch: 'main' } });
    dbId = (await cf('POST', accountRoute('/d1/database'), { token: TOKEN, body: { name: 'pralune-orders' } })).body.result.uuid;
    await cf('POST', accountRoute(`/d1/database/${dbId}/query`), {
      token: TOKEN,
      body: { sql: 'CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, ip TEXT, page TEXT, note TEXT)' },
    });
    await configure('first');
    first = await deploy(cf, {
      token: TOKEN,
      account: ACCOUNT,
      project,
      files: {
        '/index.html': ['text/html', '<h1>Boutique</h1>'],
        '/assets/site.css': ['text/css', 'body{color:red}'],
      },
      headers: HEADERS_FILE,
      worker: ORDER_WORKER,
      routes: { version: 1, include: ['/api/*', '/env'], exclude: ['/api/static/*'] },
    });
    assert.equal(first.status, 200, JSON.stringify(first.body));
  });

  test('the deployment answer names its id and its own address', () => {
    const { id, url, environment } = first.body.result;
    assert.match(id, /^[0-9a-f-]{36}$/);
    assert.equal(url, `https://${id.slice(0, 8)}.${host}`);
    assert.equal(environment, 'production');
  });

  test('files are served with their type and the _headers rules, joined where several match', async () => {
    const page = await siteRequest(sim.addresses.pages, host, '/');
    assert.equal(page.status, 200);
    assert.equal(page.text, '<h1>Boutique</h1>');
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(page.headers['cache-control'], 'public, max-age=0, must-revalidate');
    assert.equal(page.headers['referrer-policy'], 'strict-origin-when-cross-origin');
    assert.equal(page.headers['x-frame-options'], 'DENY');

    const css = await siteRequest(sim.addresses.pages, `${host}:8788`, '/assets/site.css');
    assert.equal(css.text, 'body{color:red}');
    assert.equal(css.headers['content-type'], 'text/css; charset=utf-8');
    assert.equal(css.headers['cache-control'], 'public, max-age=0, must-revalidate, public, max-age=31536000, immutable');
    assert.equal(css.headers['referrer-policy'], undefined);
  });

  const addresses = [
    ['/index.html', 308, '/'],
    ['/?q=1', 200, null],
    ['/nothing/here', 200, null], // no 404.html: the home page answers, as for a single-page site
    ['/_headers', 200, null],
  ];
  for (const [address, status, location] of addresses) {
    test(`${address} answers ${status}`, async () => {
      const res = await siteRequest(sim.addresses.pages, host, address);
      assert.equal(res.status, status);
      if (location) assert.equal(res.headers.location, location);
      else assert.equal(res.text, '<h1>Boutique</h1>');
    });
  }

  test('paths that _routes.json leaves out never reach the worker; included ones do', async () => {
    const calls = async () => (await simAdmin.get('/worker-calls')).count;
    const before = await calls();
    for (const address of ['/', '/assets/site.css', '/nothing/here', '/api/static/x']) await siteRequest(sim.addresses.pages, host, address);
    assert.equal((await siteRequest(sim.addresses.pages, host, '/', { method: 'POST', body: 'x' })).status, 405);
    assert.equal(await calls(), before);
    assert.equal((await siteRequest(sim.addresses.pages, host, '/env')).status, 200);
    assert.equal(await calls(), before + 1);
  });

  test('a revalidation with the ETag gets 304, and a POST to a file 405', async () => {
    const page = await siteRequest(sim.addresses.pages, host, '/');
    const again = await siteRequest(sim.addresses.pages, host, '/', { headers: { 'if-none-match': page.headers.etag } });
    assert.equal(again.status, 304);
    assert.equal((await siteRequest(sim.addresses.pages, host, '/', { method: 'POST', body: 'x' })).status, 405);
  });

  test('the worker writes into the D1 database that the query route reads', async () => {
    const order = await siteRequest(sim.addresses.pages, `${host}:8788`, '/api/order', {
      method: 'POST',
      headers: { 'cf-connecting-ip': '6.6.6.6', 'content-type': 'application/json' },
      body: '{}',
    });
    assert.equal(order.status, 200, order.text);
    const { id } = JSON.parse(order.text);
    const rows = await orders();
    // The address a client claims is replaced by the one it connected from.
    assert.deepEqual(rows.at(-1), { id, ip: '127.0.0.1', page: `${host}:8788`, note: 'first' });
  });

  test('a test can set the client address the worker sees', async () => {
    await simAdmin.put('/settings', { clientIp: '203.0.113.7' });
    try {
      await siteRequest(sim.addresses.pages, host, '/api/order', { method: 'POST', body: '{}' });
      assert.equal((await orders()).at(-1).ip, '203.0.113.7');
    } finally {
      await simAdmin.put('/settings', { clientIp: null });
    }
  });

  test('the worker announces through TG_API into the Telegram fake', async () => {
    const res = await siteRequest(sim.addresses.pages, host, '/api/order', { method: 'POST', body: '{}' });
    const { id } = JSON.parse(res.text);
    const telegramAdmin = adminClient(telegram.addresses.admin);
    let messages = [];
    for (let i = 0; i < 50 && !messages.some((m) => m.text === `order ${id}`); i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      messages = await telegramAdmin.get('/bots/7000001/messages');
    }
    assert.ok(messages.some((m) => m.text === `order ${id}` && m.chat.id === 501));
  });

  test('configuration changes reach the site with the next deployment; each deployment keeps its own host', async () => {
    await configure('second');
    const env = async (h) => JSON.parse((await siteRequest(sim.addresses.pages, h, '/env')).text);
    assert.deepEqual(await env(host), { note: 'first', chat: '501', secret: BOT_TOKEN });
    const second = await deploy(cf, {
      token: TOKEN,
      account: ACCOUNT,
      project,
      files: { '/index.html': ['text/html', '<h1>Second</h1>'] },
      worker: ORDER_WORKER,
    });
    assert.equal(second.status, 200, JSON.stringify(second.body));
    assert.equal((await env(host)).note, 'second');
    assert.equal((await siteRequest(sim.addresses.pages, host, '/')).text, '<h1>Second</h1>');
    const firstHost = new URL(first.body.result.url).host;
    assert.equal((await env(firstHost)).note, 'first');
    assert.equal((await siteRequest(sim.addresses.pages, `${firstHost}.localhost`, '/')).text, '<h1>Boutique</h1>');
    const listed = await cf('GET', `${projectRoute}/deployments`, { token: TOKEN });
    assert.deepEqual(listed.body.result.map((d) => d.id), [second.body.result.id, first.body.result.id]);
    const projectNow = await cf('GET', projectRoute, { token: TOKEN });
    assert.equal(projectNow.body.result.latest_deployment.id, second.body.result.id);
  });

  test('a deployment without a worker serves its files alone', async () => {
    await cf('POST', accountRoute('/pages/projects'), { token: TOKEN, body: { name: 'plain' } });
    const res = await deploy(cf, { token: TOKEN, account: ACCOUNT, project: 'plain', files: { '/cart/index.html': ['text/html', 'cart'] } });
    assert.equal(res.status, 200);
    assert.equal((await siteRequest(sim.addresses.pages, 'plain.pages.dev', '/cart/')).text, 'cart');
    assert.equal((await siteRequest(sim.addresses.pages, 'plain.pages.dev', '/cart')).headers.location, '/cart/');
    assert.equal((await siteRequest(sim.addresses.pages, 'plain.pages.dev', '/api/order', { method: 'POST', body: '{}' })).status, 405);
  });

  test('an unknown host has no site', async () => {
    assert.equal((await siteRequest(sim.addresses.pages, 'nobody.pages.dev', '/')).status, 404);
  });
});

describe('faults and the request log', () => {
  test('a 429 carries the Retry-After it is given', async () => {
    await simAdmin.post('/faults', { path: '/client/v4/accounts', status: 429, code: 971, message: 'Please wait and consider throttling your request speed', headers: { 'Retry-After': '1' } });
    const res = await fetch(`${sim.addresses.api}/accounts`, { headers: { authorization: `Bearer ${TOKEN}` } });
    assert.equal(res.status, 429);
    assert.equal(res.headers.get('retry-after'), '1');
    assert.equal((await res.json()).errors[0].code, 971);
  });

  test('an error answer with status, code and message for the next N matching requests', async () => {
    await simAdmin.post('/faults', { method: 'GET', path: '/client/v4/accounts', count: 2, status: 503, code: 10013, message: 'Service unavailable' });
    for (let i = 0; i < 2; i++) assertCfError(await cf('GET', '/accounts', { token: TOKEN }), 503, 10013, /^Service unavailable$/);
    assert.equal((await cf('GET', '/accounts', { token: TOKEN })).status, 200);
  });

  test('an error without code and message has an empty error list, and a raw body is sent as it is', async () => {
    await simAdmin.post('/faults', { path: '/client/v4/accounts', status: 403 });
    assert.deepEqual(await cf('GET', '/accounts', { token: TOKEN }), {
      status: 403,
      body: { success: false, errors: [], messages: [], result: null },
    });
    await simAdmin.post('/faults', { path: '/client/v4/accounts', status: 502, body: '<html>Bad gateway</html>' });
    assert.deepEqual(await cf('GET', '/accounts', { token: TOKEN }), { status: 502, body: '<html>Bad gateway</html>' });
  });

  test('a delay and a dropped connection', async () => {
    await simAdmin.post('/faults', { path: '/client/v4/pages/assets/*', delayMs: 300 });
    const started = Date.now();
    await cf('POST', '/pages/assets/check-missing', { token: 'x', body: {} });
    assert.ok(Date.now() - started >= 300);
    await simAdmin.post('/faults', { path: '*/d1/database*', drop: true });
    await assert.rejects(cf('GET', accountRoute('/d1/database'), { token: TOKEN }));
    assert.equal((await cf('GET', accountRoute('/d1/database'), { token: TOKEN })).status, 200);
  });

  test('the log shows which token called, JSON bodies and statuses, but no secrets', async () => {
    await simAdmin.del('/requests');
    await cf('POST', accountRoute('/d1/database'), { token: TOKEN, body: { name: 'logged-db' } });
    await cf('GET', '/accounts', { token: 'not-a-token-at-all' });
    const log = await simAdmin.get('/requests');
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.status, e.token ?? null]),
      [
        ['POST', `/client/v4/accounts/${ACCOUNT}/d1/database`, 200, 'merchant'],
        ['GET', '/client/v4/accounts', 401, null],
      ],
    );
    assert.deepEqual(log[0].body, { name: 'logged-db' });
    assert.ok(!JSON.stringify(log).includes(TOKEN));
  });
});

describe('process', () => {
  test('a restart on the same state folder keeps accounts, sites and orders; SIGTERM stops cleanly', async () => {
    assert.equal((await sim.stop()).code, 0);
    await startSim();
    assert.equal((await cf('GET', '/accounts', { token: TOKEN })).status, 200);
    assert.equal((await siteRequest(sim.addresses.pages, 'boutique.pages.dev', '/')).text, '<h1>Second</h1>');
    const db = (await cf('GET', accountRoute('/d1/database?name=pralune-orders'), { token: TOKEN })).body.result.find((d) => d.name === 'pralune-orders');
    const rows = await cf('POST', accountRoute(`/d1/database/${db.uuid}/query`), { token: TOKEN, body: { sql: 'SELECT count(*) AS n FROM orders' } });
    assert.ok(rows.body.result[0].results[0].n >= 3);
  });
});
