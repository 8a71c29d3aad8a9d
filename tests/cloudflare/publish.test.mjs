// Publishing stores into the connected account: the project, its configuration, the direct upload
// and the deployment, and what the store records of it.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assetKey } from '../../tools/cloudflare-sim/upload-api.mjs';
import { ORDERS_DB, startShop, startSim } from './harness.mjs';

const NOT_CONNECTED = 'اربط حساب Cloudflare أولًا';
const NO_STORE = 'المتجر غير موجود';
const NOTHING_TO_PUBLISH = 'أضف منتجًا واحدًا على الأقل (باسم وسعر) قبل النشر';
const BAD_NAME = 'اسم الرابط: حروف إنجليزية صغيرة وأرقام و - فقط';
const NAME_TAKEN = 'هذا الاسم مستعمل في حسابك لموقع آخر، اختر اسمًا آخر';
const PUBLISHING = 'النشر جارٍ...';
const PAGE_CACHE = 'public, max-age=0, must-revalidate';
const FOREVER = 'public, max-age=31536000, immutable';

let sim, shop, owner, souk;
before(async () => {
  sim = await startSim();
  shop = await startShop(sim);
  owner = await sim.accountWithToken({ name: 'Boutique Amina' });
  souk = await shop.createStore('Souk Amina');
});
after(async () => {
  await shop?.stop();
  await sim?.stop();
});

const projectNamed = async (name) => (await sim.projects()).find((p) => p.account === owner.account && p.name === name);
const photosOf = (store) => store.items.flatMap((item) => item.images);
// The published forms of a 1000-pixel sample photo: WebP at three widths, named by its content.
const variantsOf = (store) => photosOf(store).flatMap((name) => {
  const key = createHash('sha256').update(readFileSync(join(shop.dataDir, 'images', store.id, name))).digest('hex').slice(0, 32);
  return [360, 720, 1000].map((width) => `/images/${key}-${width}.webp`);
});

test('publishing before an account is connected is refused', async () => {
  assert.deepEqual(await shop.publish(souk.id, 'souk'), { status: 400, body: { error: NOT_CONNECTED } });
});

describe('with an account connected', () => {
  before(async () => {
    const answer = await shop.connect(owner.token);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  });

  test('an unknown store is not found', async () => {
    assert.deepEqual(await shop.publish('nosuchstore1', 'x1'), { status: 404, body: { error: NO_STORE } });
  });

  describe('a store without a publishable item is refused', () => {
    const cases = [
      ['no item at all', []],
      ['a hidden item', [{ name: 'Sac', price: 100, hidden: true }]],
      ['a nameless item', [{ name: '  ', price: 100 }]],
      ['an item priced 0', [{ name: 'Sac', price: 0 }]],
      ['all three', [{ name: 'Sac', price: 100, hidden: true }, { name: '', price: 100 }, { name: 'Montre', price: 0 }]],
    ];
    for (const [name, items] of cases) {
      test(name, async () => {
        const store = await shop.createStore('Vide', false);
        for (const item of items) await shop.saveItem(store.id, item);
        const since = await sim.lastSeq();
        assert.deepEqual(await shop.publish(store.id, 'vide'), { status: 400, body: { error: NOTHING_TO_PUBLISH } });
        assert.deepEqual(await sim.requests(since), []);
      });
    }
  });

  describe('the first publish of a sample store', () => {
    let since, answer, project, database;
    before(async () => {
      since = await sim.lastSeq();
      answer = await shop.publish(souk.id, '  Souk-Amina ');
      project = await projectNamed('souk-amina');
      [database] = (await sim.databases()).filter((d) => d.account === owner.account && d.name === ORDERS_DB);
    });

    test('answers the store view with its address and one deployment', () => {
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      const view = answer.body;
      assert.equal(view.stockNote, '');
      assert.equal(view.store.project, 'souk-amina');
      assert.equal(view.store.url, 'https://souk-amina.pages.dev');
      assert.equal(view.store.deployments.length, 1);
      assert.deepEqual(view.deployments, view.store.deployments);
      assert.equal(view.store.publishedAt, view.store.updatedAt);
      assert.equal(view.dirty, false);
    });

    test('records the deployment that Cloudflare made as production', () => {
      assert.ok(project, 'the project exists');
      assert.equal(project.deployments.length, 1);
      const [made] = project.deployments;
      assert.equal(made.environment, 'production');
      const [record] = answer.body.store.deployments;
      assert.equal(record.id, made.id);
      assert.equal(record.url, made.url);
      assert.ok(Math.abs(record.at - Date.now()) < 60_000, 'recorded at the time of publishing');
    });

    test('deploys the pages and every photo at each of its widths, never the stored photo; the cache rules and the worker routes travel as parts of their own', async () => {
      const [deployment] = project.deployments;
      const paths = Object.keys(deployment.manifest);
      const expected = ['/index.html', '/cart/index.html', ...variantsOf(souk)];
      assert.ok(photosOf(souk).length > 0, 'the sample store has photos');
      for (const path of expected) assert.ok(paths.includes(path), `${path} is deployed`);
      for (const name of photosOf(souk)) assert.ok(!paths.includes(`/images/${name}`), `${name} itself is not published`);
      assert.ok(!paths.includes('/_headers'), 'the rules are not in the manifest');
      assert.match(deployment.headers, /^\/\*\n {2}Cache-Control: /);
      assert.deepEqual(deployment.routes, { include: ['/api/order'], exclude: [] });

      const rulesKey = assetKey(Buffer.from(deployment.headers).toString('base64'), '/_headers');
      // Every file that is uploaded is first named in the missing-files check.
      const [check] = await sim.requests(since, { path: '*/pages/assets/check-missing' });
      assert.ok(check.body.hashes.length > 0);
      assert.ok(!check.body.hashes.includes(rulesKey), 'the rules are not an asset');
    });

    test('serves every path with exactly one Cache-Control, and pages without running the worker', async () => {
      const calls = await sim.workerCalls();
      const cases = [
        ['/', PAGE_CACHE],
        ['/cart/', PAGE_CACHE],
        ['/nothing/here', PAGE_CACHE, 404],
        [variantsOf(souk)[0], FOREVER],
        [(await sim.site('souk-amina.pages.dev', '/')).text.match(/href="(\/assets\/[^"]+\.css)"/)[1], FOREVER],
      ];
      for (const [path, cacheControl, status = 200] of cases) {
        const answer = await sim.site('souk-amina.pages.dev', path);
        assert.equal(answer.status, status, path);
        assert.equal(answer.headers['cache-control'], cacheControl, path);
      }
      assert.equal(await sim.workerCalls(), calls, 'no page view ran the worker');
      assert.equal((await sim.site('souk-amina.pages.dev', '/api/order')).status, 405);
      assert.equal(await sim.workerCalls(), calls + 1, 'the order route runs it');
    });

    test('configures the project with the orders database and no Telegram token', () => {
      for (const environment of ['production', 'preview']) {
        const config = project.deployment_configs[environment];
        assert.equal(config.compatibility_date, '2025-09-01', environment);
        assert.deepEqual(config.d1_databases, { DB: { id: database.uuid } }, environment);
        assert.equal(config.env_vars.TG_CHAT.type, 'plain_text', environment);
        assert.ok(!('TG_TOKEN' in config.env_vars), `${environment} has no TG_TOKEN`);
      }
    });

    test('puts the store on its address, with the order worker', async () => {
      const home = await sim.site('souk-amina.pages.dev', '/');
      assert.equal(home.status, 200);
      assert.match(home.headers['content-type'], /^text\/html/);
      assert.ok(home.text.includes('Souk Amina'), 'the home page carries the title');
      assert.match(home.text, /<link rel="canonical" href="https:\/\/souk-amina\.pages\.dev\//, 'the first publish already knows its address');
      const photo = await sim.site('souk-amina.pages.dev', variantsOf(souk)[0]);
      assert.equal(photo.status, 200);
      assert.match(photo.headers['content-type'], /^image\/webp/);
      const order = await sim.site('souk-amina.pages.dev', '/api/order');
      assert.equal(order.status, 405, 'the worker answers its own route');
      assert.match(order.headers['content-type'], /json/);
    });

    test('is logged, without the token', () => {
      const log = readFileSync(join(shop.dataDir, 'pralunepages.log'), 'utf8');
      const record = answer.body.store.deployments[0];
      assert.ok(log.includes(`published ${souk.id} to https://souk-amina.pages.dev (${record.id})`), log);
      assert.ok(!log.includes(owner.token), 'the log holds the token');
    });

    test('does not check the orders table again in the run that connected', async () => {
      assert.deepEqual(await sim.requests(since, { path: '*/d1/*' }), []);
    });
  });

  test('publishing again with nothing changed uploads nothing and removes a stale Telegram token', async () => {
    await sim.cf('PATCH', `/accounts/${owner.account}/pages/projects/souk-amina`, owner.token, {
      deployment_configs: { production: { env_vars: { TG_TOKEN: { type: 'secret_text', value: '1:stale' } } } },
    });
    const since = await sim.lastSeq();
    const answer = await shop.publish(souk.id, '');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.store.deployments.length, 2);
    const log = await sim.requests(since);
    assert.deepEqual(log.filter((r) => r.path.endsWith('/pages/assets/upload')), []);
    assert.equal(log.filter((r) => r.path.endsWith('/pages/assets/upsert-hashes')).length, 1);
    const project = await projectNamed('souk-amina');
    assert.equal(project.deployments.length, 2);
    assert.ok(!('TG_TOKEN' in project.deployment_configs.production.env_vars));
  });

  test('an edit after publishing makes the store dirty, and publishing it clears that', async () => {
    const edited = await shop.saveItem(souk.id, { name: 'Foulard', price: 1200 });
    assert.equal(edited.site.dirty, true);
    const answer = await shop.publish(souk.id, '');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.dirty, false);
    const home = await sim.site('souk-amina.pages.dev', '/');
    assert.ok(home.text.includes('Foulard'), 'the new item is live');
  });

  test('a first publish without a name takes one from the title', async () => {
    const store = await shop.createStore('متجر العائلة');
    const answer = await shop.publish(store.id, '');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.match(answer.body.store.project, /^shop-[a-z0-9]{4}$/);
    assert.equal(answer.body.store.url, `https://${answer.body.store.project}.pages.dev`);
  });

  describe('a bad project name is refused before Cloudflare is asked', () => {
    let store;
    before(async () => {
      store = await shop.createStore('Noms');
    });
    for (const name of ['Bad_Name', '-souk', 'souk-', 'x', 'a'.repeat(59), 'سوق', 'souk amina', 'souk.dz']) {
      test(JSON.stringify(name.length > 20 ? `${name.slice(0, 8)}… (${name.length})` : name), async () => {
        const since = await sim.lastSeq();
        assert.deepEqual(await shop.publish(store.id, name), { status: 400, body: { error: BAD_NAME } });
        assert.deepEqual(await sim.requests(since), []);
        assert.equal((await shop.store(store.id)).project, '');
      });
    }
  });

  describe('a project name already in the account', () => {
    before(async () => {
      const made = await sim.cf('POST', `/accounts/${owner.account}/pages/projects`, owner.token, { name: 'taken-name', production_branch: 'main' });
      assert.equal(made.status, 200, JSON.stringify(made.body));
    });

    test('is refused for a store publishing for the first time', async () => {
      const store = await shop.createStore('Nouveau');
      assert.deepEqual(await shop.publish(store.id, 'taken-name'), { status: 502, body: { error: NAME_TAKEN } });
      const after = await shop.store(store.id);
      assert.deepEqual([after.project, after.url, after.deployments, after.publishedAt], ['', '', [], 0]);
      assert.equal((await projectNamed('taken-name')).deployments.length, 0);
    });

    test('is ignored by a store that owns its project', async () => {
      const since = await sim.lastSeq();
      const answer = await shop.publish(souk.id, 'taken-name');
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body.store.project, 'souk-amina');
      assert.ok((await sim.requests(since)).every((r) => !r.path.includes('taken-name')));
    });
  });

  test('a second publish of the same store waits for the first to end', async () => {
    const other = await shop.createStore('Autre');
    await sim.arm({ method: 'POST', path: '*/pages/projects/souk-amina/deployments', delayMs: 1500 });
    const since = await sim.lastSeq();
    const first = shop.publish(souk.id, '');
    await waitFor(async () => (await sim.requests(since, { path: '*/souk-amina/deployments' })).length > 0);
    assert.deepEqual(await shop.publish(souk.id, ''), { status: 409, body: { error: PUBLISHING } });
    const beside = await shop.publish(other.id, 'autre');
    assert.equal(beside.status, 200, `another store publishes meanwhile: ${JSON.stringify(beside.body)}`);
    assert.equal((await first).status, 200);
    assert.equal((await shop.publish(souk.id, '')).status, 200);
  });

  test('a store deleted while it publishes is not recorded, and its deployment stays live', async () => {
    const store = await shop.createStore('Ephemere');
    await sim.arm({ method: 'POST', path: '*/pages/projects/ephemere/deployments', delayMs: 1000 });
    const since = await sim.lastSeq();
    const publishing = shop.publish(store.id, 'ephemere');
    await waitFor(async () => (await sim.requests(since, { path: '*/ephemere/deployments' })).length > 0);
    assert.deepEqual(await shop.post(`/api/sites/${store.id}/delete`), { status: 200, body: { ok: true } });
    assert.deepEqual(await publishing, { status: 404, body: { error: 'حُذف المتجر أثناء النشر' } });
    assert.equal((await projectNamed('ephemere')).deployments.length, 1);
  });

  test('a photo missing from the data folder stops the publish before anything is deployed', async () => {
    const store = await shop.createStore('Photos');
    const [name] = photosOf(store);
    rmSync(join(shop.dataDir, 'images', store.id, name));
    assert.deepEqual(await shop.publish(store.id, 'photos'), { status: 500, body: { error: `صورة مفقودة: ${name}` } });
    const after = await shop.store(store.id);
    assert.deepEqual([after.url, after.deployments, after.publishedAt], ['', [], 0]);
    assert.equal((await projectNamed('photos')).deployments.length, 0);
  });

  describe('the deployment history', () => {
    let store;
    // Records written by earlier runs, so that two publishes reach the limit.
    const earlier = Array.from({ length: 29 }, (_, i) => ({ id: `earlier-${i}`, url: `https://e${i}.historique.pages.dev`, at: 1_700_000_000_000 + i }));
    before(async () => {
      store = await shop.createStore('Historique');
      const sitesFile = join(shop.dataDir, 'sites.json');
      shop = await shop.restart(() => {
        const sites = JSON.parse(readFileSync(sitesFile, 'utf8'));
        sites.find((s) => s.id === store.id).deployments = earlier;
        writeFileSync(sitesFile, JSON.stringify(sites));
      });
    });

    test('a store keeps its 30 newest deployment records', async () => {
      const thirtieth = await shop.publish(store.id, 'historique');
      assert.equal(thirtieth.status, 200, JSON.stringify(thirtieth.body));
      assert.deepEqual(thirtieth.body.store.deployments.slice(0, 29), earlier, 'nothing dropped at 30');

      const next = await shop.publish(store.id, '');
      assert.equal(next.status, 200, JSON.stringify(next.body));
      const records = next.body.store.deployments;
      assert.equal(records.length, 30);
      assert.deepEqual(records.slice(0, 28), earlier.slice(1), 'the oldest is dropped');
      const made = (await projectNamed('historique')).deployments.map((d) => d.id);
      assert.deepEqual(records.slice(28).map((r) => r.id).sort(), made.sort());
      assert.deepEqual(next.body.deployments, records.slice(-10).reverse(), 'the view shows the newest ten, newest first');
    });
  });
});

async function waitFor(condition, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((ok) => setTimeout(ok, 25));
  }
}
