// A publish that Cloudflare fails at any one of its requests: the sentence the merchant reads, a
// store record left as it was (but for a project name already made), and a next publish that works.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startShop, startSim } from './harness.mjs';

const REJECTED_KEY = 'رفض Cloudflare المفتاح. تأكد أن له صلاحيتي Cloudflare Pages: Edit و D1: Edit.';
const NO_CONNECTION = 'تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (';
const WORKER_DID_NOT_START = 'لم يستطع Cloudflare تشغيل برنامج الطلبات في متجرك، فلم يُنشر. أعد المحاولة.';

let sim, shop, owner, published;
before(async () => {
  sim = await startSim();
  shop = await startShop(sim);
  owner = await sim.accountWithToken();
  assert.equal((await shop.connect(owner.token)).status, 200);
  published = await shop.createStore('Publie');
  assert.equal((await shop.publish(published.id, 'publie')).status, 200);
});
after(async () => {
  await shop?.stop();
  await sim?.stop();
});

const publishState = (store) => ({ project: store.project, url: store.url, deployments: store.deployments, publishedAt: store.publishedAt });

// Arms `fault` for one request, publishes, and checks that the request was sent, and sent once:
// a publish stops at the first failure and never repeats a request.
async function publishThrough(fault, id, project) {
  await sim.arm({ count: 1, ...fault });
  try {
    const since = await sim.lastSeq();
    const answer = await shop.publish(id, project);
    assert.deepEqual(await sim.admin.get('/faults'), [], `the publish sent ${fault.method} ${fault.path}`);
    const sent = await sim.requests(since, { method: fault.method, path: fault.path });
    assert.equal(sent.length, 1, `${fault.method} ${fault.path} sent ${sent.length} times`);
    return answer;
  } finally {
    await sim.disarm();
  }
}

// Requests of a publish in the order they are sent; `created` tells whether the project exists
// once the request has failed. The asset requests are repeated after a server fault, so they fail
// here with a refusal that no repeat would change.
const steps = [
  { step: 'the project lookup', method: 'GET', path: (name) => `*/pages/projects/${name}`, created: false },
  { step: 'the project creation', method: 'POST', path: () => '*/pages/projects', created: false, newOnly: true },
  { step: 'the configuration', method: 'PATCH', path: (name) => `*/pages/projects/${name}`, created: true },
  { step: 'the upload token', method: 'GET', path: (name) => `*/pages/projects/${name}/upload-token`, created: true },
  { step: 'the missing-files check', method: 'POST', path: () => '*/pages/assets/check-missing', created: true, status: 400 },
  { step: 'the upload', method: 'POST', path: () => '*/pages/assets/upload', created: true, status: 400 },
  { step: 'the deployment', method: 'POST', path: (name) => `*/pages/projects/${name}/deployments`, created: true },
  { step: 'the deployment status', method: 'GET', path: (name) => `*/pages/projects/${name}/deployments/*`, created: true },
];

describe('a failing request during a first publish', () => {
  steps.forEach(({ step, method, path, created, status = 500 }, index) => {
    test(`${step}: the store keeps no address, keeps the name once the project exists, and publishes next time`, async () => {
      const name = `neuf-${index}`;
      const store = await shop.createStore(`Neuf ${index}`);
      const message = `Panne ${index}`;
      const answer = await publishThrough({ method, path: path(name), status, code: 8000000 + index, message }, store.id, name);
      assert.deepEqual(answer, { status: 502, body: { error: `Cloudflare: ${message}` } });
      assert.deepEqual(publishState(await shop.store(store.id)),
        { project: created ? name : '', url: '', deployments: [], publishedAt: 0 });

      const retry = await shop.publish(store.id, name);
      assert.equal(retry.status, 200, JSON.stringify(retry.body));
      assert.equal(retry.body.store.deployments.length, 1);
    });
  });
});

describe('a failing request when publishing a store again', () => {
  steps.filter((s) => !s.newOnly).forEach(({ step, method, path, status = 500 }, index) => {
    test(`${step}: the live address and the records stay as they were`, async () => {
      // A new item changes the pages, so that there is something to upload.
      await shop.saveItem(published.id, { name: `Article ${index}`, price: 500 });
      const before = publishState(await shop.store(published.id));
      const message = `Incident ${index}`;
      const answer = await publishThrough({ method, path: path('publie'), status, code: 8000100 + index, message }, published.id, '');
      assert.deepEqual(answer, { status: 502, body: { error: `Cloudflare: ${message}` } });
      assert.deepEqual(publishState(await shop.store(published.id)), before);
    });
  });
});

describe('the sentence for each kind of failure', () => {
  const envelope = (errors) => JSON.stringify({ success: false, errors, messages: [], result: null });
  const cases = [
    ['a dropped deployment request', { method: 'POST', path: '*/pages/projects/publie/deployments', drop: true },
      (text) => text.startsWith(NO_CONNECTION) && text.endsWith(')')],
    ['a 403 without errors', { status: 403, body: envelope([]), contentType: 'application/json' }, REJECTED_KEY],
    ['a 401', { status: 401, code: 1000, message: 'Invalid API Token' }, REJECTED_KEY],
    ['a 400 with the authentication code', { status: 400, code: 10000, message: 'Authentication error' }, REJECTED_KEY],
    ['a 503 without errors', { status: 503, body: envelope([]), contentType: 'application/json' }, 'Cloudflare: Service Unavailable'],
    ['an HTML page', { status: 502, body: '<html><body>Bad gateway</body></html>' }, 'Cloudflare: unexpected answer'],
    ['status 200 with success false', { status: 200, body: envelope([{ code: 8000000, message: 'Busy' }]), contentType: 'application/json' }, 'Cloudflare: Busy'],
  ];
  for (const [name, fault, expected] of cases) {
    test(name, async () => {
      const before = publishState(await shop.store(published.id));
      const answer = await publishThrough({ method: 'GET', path: '*/pages/projects/publie', ...fault }, published.id, '');
      assert.equal(answer.status, 502);
      if (typeof expected === 'string') assert.equal(answer.body.error, expected);
      else assert.ok(expected(answer.body.error), answer.body.error);
      assert.deepEqual(publishState(await shop.store(published.id)), before);
    });
  }
});

describe('asset requests are repeated where repeating is harmless', () => {
  after(async () => {
    await sim.disarm();
    await sim.admin.put('/settings', { uploadTokenSeconds: 3600 });
  });

  // Publishes a changed store and answers the asset requests it sent.
  async function publishChanged(item) {
    await shop.saveItem(published.id, { name: item, price: 400 });
    const since = await sim.lastSeq();
    const answer = await shop.publish(published.id, '');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.ok((await sim.site('publie.pages.dev', '/')).text.includes(item), 'the change is live');
    return { since, sent: (path) => sim.requests(since, { path }) };
  }

  test('a 503 at the missing-files check and a 429 at the first upload are waited out', async () => {
    await sim.arm({ method: 'POST', path: '*/pages/assets/check-missing', status: 503, code: 0, message: 'Service unavailable' });
    await sim.arm({ method: 'POST', path: '*/pages/assets/upload', status: 429, code: 971, message: 'Please wait', headers: { 'Retry-After': '1' } });
    const { sent } = await publishChanged('Patience');
    assert.deepEqual((await sent('*/pages/assets/check-missing')).map((r) => r.status), [503, 200]);
    const uploads = await sent('*/pages/assets/upload');
    assert.deepEqual(uploads.map((r) => r.status).slice(0, 2), [429, 200]);
    assert.ok(Date.parse(uploads[1].at) - Date.parse(uploads[0].at) >= 1000, 'Retry-After was honoured');
    assert.equal((await sent('*/pages/projects/publie/deployments')).length, 1, 'the deployment is sent once');
  });

  test('an upload token that expires during the upload is renewed', async () => {
    await sim.admin.put('/settings', { uploadTokenSeconds: 3 });
    await sim.arm({ method: 'POST', path: '*/pages/assets/upload', delayMs: 3500 });
    const { sent } = await publishChanged('Renouveau');
    assert.equal((await sent('*/pages/projects/publie/upload-token')).length, 2);
    assert.deepEqual((await sent('*/pages/assets/upload')).map((r) => r.status).slice(0, 2), [401, 200]);
  });

  test('a hash registration that keeps failing is logged and the deployment goes on', async () => {
    await sim.arm({ method: 'POST', path: '*/pages/assets/upsert-hashes', status: 400, code: 8000000, message: 'Upsert refusé' });
    await publishChanged('Malgré tout');
    assert.match(shop.log(), /the held files were not confirmed, deploying anyway: Cloudflare 400\/8000000: Upsert refusé/);
  });
});

describe('a deployment is recorded only once Pages has built it', () => {
  after(() => sim.admin.put('/settings', { buildMs: 200, workerStartupError: null }));

  test('a slow build is polled until its deploy stage succeeds', async () => {
    await sim.admin.put('/settings', { buildMs: 2500 });
    await shop.saveItem(published.id, { name: 'Lent', price: 300 });
    const since = await sim.lastSeq();
    const answer = await shop.publish(published.id, '');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    const id = answer.body.store.deployments.at(-1).id;
    const polls = await sim.requests(since, { method: 'GET', path: `*/pages/projects/publie/deployments/${id}` });
    assert.ok(polls.length >= 2, `polled ${polls.length} times`);
    assert.ok(polls.every((p) => p.status === 200));
    assert.ok((await sim.site('publie.pages.dev', '/')).text.includes('Lent'), 'the new deployment is live');
  });

  test('a worker that does not start answers 502, records nothing, and the log says why', async () => {
    await sim.admin.put('/settings', { buildMs: 200, workerStartupError: 'Script startup exceeded CPU time limit.' });
    await shop.saveItem(published.id, { name: 'Lourd', price: 900 });
    const before = publishState(await shop.store(published.id));
    const answer = await shop.publish(published.id, '');
    assert.deepEqual(answer, { status: 502, body: { error: WORKER_DID_NOT_START } });
    assert.deepEqual(publishState(await shop.store(published.id)), before);
    assert.match(shop.log(), /deployment [0-9a-f-]{36}: Cloudflare deployment failed at deploy: .*Script startup exceeded CPU time limit\./);
    assert.ok(!(await sim.site('publie.pages.dev', '/')).text.includes('Lourd'), 'the live store stays the one before');
  });
});

// A kept connection the server closed looks the same as a dropped request. Only reads are sent
// once more, on a new connection; everything else opens its own connection and goes out once.
test('a read that meets a closed connection is sent again and the publish goes on', async () => {
  await sim.arm({ method: 'GET', path: '*/pages/projects/publie', drop: true, count: 1 });
  try {
    const since = await sim.lastSeq();
    const answer = await shop.publish(published.id, '');
    assert.equal(answer.status, 200);
    const reads = await sim.requests(since, { method: 'GET', path: '*/pages/projects/publie' });
    assert.deepEqual(reads.map((r) => r.status), ['dropped', 200]);
  } finally {
    await sim.disarm();
  }
});

describe('after the program starts again', () => {
  before(async () => {
    shop = await shop.restart();
  });

  test('the orders table is checked before the first publish, and a failed check is tried again', async () => {
    const since = await sim.lastSeq();
    const answer = await publishThrough({ method: 'POST', path: '*/d1/database/*/query', status: 500, code: 7500, message: 'D1 en panne' }, published.id, '');
    assert.deepEqual(answer, { status: 502, body: { error: 'Cloudflare: D1 en panne' } });
    assert.deepEqual(await sim.requests(since, { path: '*/pages/*' }), [], 'the project is not touched');

    const retried = await sim.lastSeq();
    const retry = await shop.publish(published.id, '');
    assert.equal(retry.status, 200, JSON.stringify(retry.body));
    const queries = (await sim.requests(retried, { path: '*/query' })).map((r) => r.body.sql);
    assert.deepEqual(queries, ["SELECT name FROM pragma_table_info('orders') UNION ALL SELECT name FROM pragma_index_list('orders')"]);

    const later = await sim.lastSeq();
    assert.equal((await shop.publish(published.id, '')).status, 200);
    assert.deepEqual(await sim.requests(later, { path: '*/query' }), [], 'checked once per run');
  });
});
