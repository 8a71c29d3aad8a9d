// The merchant's orders through the real program and the Cloudflare simulator: orders placed by
// shoppers through the published stores' own order workers land in the account's D1 database,
// and the program lists them, counts the new ones and changes their status and note there.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ORDERS_DB, startShop, startSim } from './harness.mjs';

const NO_ACCOUNT = 'اربط حساب Cloudflare أولًا';
const UNKNOWN_STATUS = 'حالة غير معروفة';
const MALFORMED = 'طلب غير صالح';
const NO_CONNECTION = 'تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (';
const QUERY = '*/d1/database/*/query';
const ROW_MEMBERS = ['id', 'at', 'status', 'name', 'phone', 'wilaya', 'wilayaName', 'commune', 'address', 'qty',
  'product', 'unitPrice', 'delivery', 'total', 'currency', 'note', 'page', 'items'];
const DAY = 24 * 3600 * 1000;

let sim, shop, owner, db, souk, other, legacyAt;
// Orders of souk, oldest first: one line, two lines, one more.
const placed = [];
let otherOrder;

const host = (project) => `${project}.pages.dev`;
let nextAddress = 1;
const shopper = (overrides = {}) => ({
  name: 'أمينة بن علي', phone: '0555 12 34 56', wilaya: '16', commune: 'باب الزوار', address: 'حي 5 جويلية', lang: 'ar', ...overrides,
});

// An order through the store's worker, each from an address of its own (the worker holds an
// address to 5 orders an hour).
async function order(project, body) {
  const answer = await sim.order(host(project), body, `105.98.7.${nextAddress++}`);
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body.id;
}

const line = (store, index, qty = 1) => ({ item: store.items[index].id, opt: store.items[index].options[0].id, qty });
const d1 = (sql, params) => sim.query(owner, db, sql, params);
const stored = async (id) => (await d1('SELECT status, note FROM orders WHERE id = ?', [id]))[0];
const everyOrder = () => d1('SELECT id, site, status, note FROM orders ORDER BY id');

before(async () => {
  sim = await startSim();
  shop = await startShop(sim);
  owner = await sim.accountWithToken();
  assert.equal((await shop.connect(owner.token)).status, 200);
  db = (await sim.databases()).find((d) => d.account === owner.account && d.name === ORDERS_DB).uuid;
  souk = await shop.createStore('Souk');
  other = await shop.createStore('Autre');
  for (const [store, project] of [[souk, 'souk-orders'], [other, 'autre-orders']]) {
    const published = await shop.publish(store.id, project);
    assert.equal(published.status, 200, JSON.stringify(published.body));
  }
  // Rows from before the table had its lines: items NULL, and texts that are no JSON.
  legacyAt = Date.now() - 3 * DAY;
  await d1(
    `INSERT INTO orders (id, site, at, status, name, phone, wilaya, wilaya_name, commune, address, qty, product, unit_price, delivery, total, currency, ip, page)
     VALUES ('0123456789ab', ?1, ?2, 'delivered', 'Ancien', '0555000000', 31, 'وهران', 'Es Senia', '', 2, 'Montre', 4000, 0, 8000, 'دج', '', 'souk.pages.dev')`,
    [souk.id, legacyAt]);
  await d1(`INSERT INTO orders (id, site, at, status, product, qty, items) VALUES ('0123456789ac', ?1, ?2, 'cancelled', 'Sac', 1, 'not json [')`, [souk.id, legacyAt + DAY]);
  await d1(`INSERT INTO orders (id, site, at, status, product, qty, items) VALUES ('0123456789ad', ?1, ?2, 'confirmed', 'Sac', 1, '')`, [souk.id, legacyAt + 2 * DAY]);

  placed.push(await order('souk-orders', { ...shopper(), cart: [line(souk, 0)] }));
  placed.push(await order('souk-orders', { ...shopper({ name: 'Karim' }), cart: [line(souk, 0, 2), line(souk, 1, 1)] }));
  placed.push(await order('souk-orders', { ...shopper({ name: 'Yacine' }), cart: [line(souk, 2, 3)] }));
  otherOrder = await order('autre-orders', { ...shopper(), cart: [line(other, 0)] });
});

after(async () => {
  await shop?.stop();
  await sim?.stop();
});

describe('the list of a store\'s orders', () => {
  test('newest first, with the members the admin interface reads, lines read from their JSON', async () => {
    const { status, body: rows } = await shop.get(`/api/sites/${souk.id}/orders`);
    assert.equal(status, 200);
    assert.deepEqual(rows.map((r) => r.id), [...placed].reverse().concat(['0123456789ad', '0123456789ac', '0123456789ab']));
    for (const row of rows) assert.deepEqual(Object.keys(row), ROW_MEMBERS);

    const [table] = await d1('SELECT * FROM orders WHERE id = ?', [placed[1]]);
    const two = rows[1];
    assert.deepEqual(two, {
      id: table.id, at: table.at, status: 'new', name: 'Karim', phone: '0555123456', wilaya: 16, wilayaName: 'الجزائر',
      commune: 'باب الزوار', address: 'حي 5 جويلية', qty: 3, product: table.product, unitPrice: 0,
      delivery: table.delivery, total: table.total, currency: table.currency, note: '', page: host('souk-orders'),
      items: JSON.parse(table.items),
    });
    assert.equal(two.items.length, 2);
    assert.deepEqual(Object.keys(two.items[0]), ['item', 'opt', 'name', 'option', 'variant', 'qty', 'price']);
    assert.equal(two.items[0].qty, 2);
  });

  test('rows from before the lines keep NULL, and texts that are not JSON stay text', async () => {
    const { body: rows } = await shop.get(`/api/sites/${souk.id}/orders`);
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
    assert.equal(byId['0123456789ab'].items, null);
    assert.equal(byId['0123456789ab'].product, 'Montre');
    assert.equal(byId['0123456789ab'].at, legacyAt);
    assert.equal(byId['0123456789ac'].items, 'not json [');
    assert.equal(byId['0123456789ac'].name, null);
    assert.equal(byId['0123456789ad'].items, '');
  });

  test('a store without orders, or one never published, answers an empty list', async () => {
    const empty = await shop.createStore('Vide');
    assert.deepEqual(await shop.get(`/api/sites/${empty.id}/orders`), { status: 200, body: [] });
  });

  test('only the store\'s own orders, and at most the 2000 newest', async () => {
    const { body: rows } = await shop.get(`/api/sites/${other.id}/orders`);
    assert.deepEqual(rows.map((r) => r.id), [otherOrder]);

    const bulk = await shop.createStore('Grossiste');
    const values = Array.from({ length: 2001 }, (_, i) => `('bulk${String(i).padStart(8, '0')}', '${bulk.id}', ${1_000_000 + i}, 'new')`);
    // D1 takes statements of 100 kB at most.
    for (let from = 0; from < values.length; from += 500) {
      await d1(`INSERT INTO orders (id, site, at, status) VALUES ${values.slice(from, from + 500).join(', ')}`);
    }
    const { body: listed } = await shop.get(`/api/sites/${bulk.id}/orders`);
    assert.equal(listed.length, 2000);
    assert.equal(listed[0].id, 'bulk00002000');
    assert.equal(listed.at(-1).id, 'bulk00000001', 'the oldest is left out');
    await d1('DELETE FROM orders WHERE site = ?', [bulk.id]);
  });
});

test('the new orders are counted per store, stores without any left out', async () => {
  const before = await shop.get('/api/orders/new');
  assert.deepEqual(before, { status: 200, body: { [souk.id]: 3, [other.id]: 1 } });
  assert.equal((await shop.post(`/api/sites/${other.id}/orders/${otherOrder}`, { status: 'confirmed' })).status, 200);
  assert.deepEqual((await shop.get('/api/orders/new')).body, { [souk.id]: 3 });
  assert.equal((await shop.post(`/api/sites/${other.id}/orders/${otherOrder}`, { status: 'new' })).status, 200);
});

describe('changing an order', () => {
  const change = (id, body, store = souk) => shop.post(`/api/sites/${store.id}/orders/${id}`, body);

  test('status and note, together or alone; a note trimmed and cut to 500 characters', async () => {
    const id = placed[2];
    const emoji = '😀'.repeat(600);
    const steps = [
      { body: { status: 'confirmed', note: '  يتصل بعد العصر  ' }, after: { status: 'confirmed', note: 'يتصل بعد العصر' } },
      { body: { status: 'shipped' }, after: { status: 'shipped', note: 'يتصل بعد العصر' } },
      { body: { note: 'x'.repeat(600) }, after: { status: 'shipped', note: 'x'.repeat(500) } },
      { body: { note: emoji }, after: { status: 'shipped', note: '😀'.repeat(500) } },
      { body: { note: ' \u00a0\u3000\n ' }, after: { status: 'shipped', note: '' } },
      { body: { status: null, note: null }, after: { status: 'shipped', note: '' } },
      { body: {}, after: { status: 'shipped', note: '' } },
      { body: { status: 'delivered', note: '<img src=x onerror=alert(1)>\'; DROP TABLE orders; --' },
        after: { status: 'delivered', note: '<img src=x onerror=alert(1)>\'; DROP TABLE orders; --' } },
    ];
    for (const { body, after } of steps) {
      assert.deepEqual(await change(id, body), { status: 200, body: { ok: true } }, JSON.stringify(body));
      assert.deepEqual(await stored(id), after, JSON.stringify(body));
    }
  });

  test('a status outside the five is refused before anything is sent', async () => {
    const id = placed[0];
    const before = await everyOrder();
    for (const [body, message] of [
      [{ status: 'New' }, UNKNOWN_STATUS], [{ status: 'new ', note: 'x' }, UNKNOWN_STATUS], [{ status: '' }, UNKNOWN_STATUS],
      [{ status: 'returned' }, UNKNOWN_STATUS], [{ status: 5 }, MALFORMED], [{ note: ['x'] }, MALFORMED],
    ]) {
      const since = await sim.lastSeq();
      assert.deepEqual(await change(id, body), { status: 400, body: { error: message } }, JSON.stringify(body));
      assert.deepEqual(await sim.requests(since), [], 'nothing reached Cloudflare');
    }
    assert.deepEqual(await everyOrder(), before);
  });

  test('ids from the path are bound, never read as SQL, and an order of another store is left alone', async () => {
    const before = await everyOrder();
    const hostile = ["x' OR '1'='1", "'; DROP TABLE orders; --", `${placed[0]}' --`, '" OR 1=1 --', '%27 OR 1=1'];
    for (const id of hostile) {
      const path = encodeURIComponent(id);
      assert.deepEqual(await shop.post(`/api/sites/${souk.id}/orders/${path}`, { status: 'cancelled', note: 'x' }), { status: 200, body: { ok: true } }, id);
      assert.deepEqual(await shop.post(`/api/sites/${path}/orders/${placed[0]}`, { status: 'cancelled' }), { status: 200, body: { ok: true } }, id);
      assert.deepEqual(await shop.get(`/api/sites/${path}/orders`), { status: 200, body: [] }, id);
    }
    assert.deepEqual(await change(otherOrder, { status: 'cancelled' }), { status: 200, body: { ok: true } });
    assert.deepEqual(await everyOrder(), before);
  });
});

describe('when Cloudflare fails', () => {
  const failing = (extra = {}) => ({ method: 'POST', path: QUERY, status: 500, code: 7500, message: 'D1 en panne', ...extra });
  // Arms the faults, runs the request and gives its answer, with the queries it sent.
  async function through(faults, request) {
    for (const fault of faults) await sim.arm(fault);
    try {
      const since = await sim.lastSeq();
      const answer = await request();
      return { answer, queries: (await sim.requests(since, { path: QUERY })).length };
    } finally {
      await sim.disarm();
    }
  }

  test('the list answers 502 with the sentence', async () => {
    for (const [fault, error] of [[failing(), 'Cloudflare: D1 en panne'], [{ path: QUERY, drop: true }, NO_CONNECTION]]) {
      const { answer, queries } = await through([fault], () => shop.get(`/api/sites/${souk.id}/orders`));
      assert.equal(answer.status, 502);
      assert.ok(answer.body.error.startsWith(error), answer.body.error);
      assert.equal(queries, 1);
    }
  });

  test('a change: the failing update is the last one sent, and what it would change stays', async () => {
    const id = placed[1];
    const before = await stored(id);
    const atStatus = await through([failing()], () => shop.post(`/api/sites/${souk.id}/orders/${id}`, { status: 'cancelled', note: 'jamais' }));
    assert.deepEqual(atStatus, { answer: { status: 502, body: { error: 'Cloudflare: D1 en panne' } }, queries: 1 });
    assert.deepEqual(await stored(id), before);

    // The status goes through (a fault that only waits), the note fails.
    const atNote = await through([{ path: QUERY, delayMs: 1 }, failing()],
      () => shop.post(`/api/sites/${souk.id}/orders/${id}`, { status: 'confirmed', note: 'jamais' }));
    assert.deepEqual(atNote, { answer: { status: 502, body: { error: 'Cloudflare: D1 en panne' } }, queries: 2 });
    assert.deepEqual(await stored(id), { status: 'confirmed', note: before.note });
    await shop.post(`/api/sites/${souk.id}/orders/${id}`, before);
  });

  test('the count answers an empty object', async () => {
    const { answer, queries } = await through([failing({ status: 403, code: 10000, message: 'no' })], () => shop.get('/api/orders/new'));
    assert.deepEqual(answer, { status: 200, body: {} });
    assert.equal(queries, 1);
  });

  test('the table check of a new run fails the list, and the next list checks again', async () => {
    shop = await shop.restart();
    const failed = await through([failing()], () => shop.get(`/api/sites/${souk.id}/orders`));
    assert.deepEqual(failed, { answer: { status: 502, body: { error: 'Cloudflare: D1 en panne' } }, queries: 1 });
    const listed = await through([], () => shop.get(`/api/sites/${souk.id}/orders`));
    assert.equal(listed.answer.status, 200);
    assert.equal(listed.queries, 2, 'the check, then the list');
    assert.equal((await through([], () => shop.get(`/api/sites/${souk.id}/orders`))).queries, 1, 'checked once a run');
  });
});

test('without a connected account: 400 for the list and the changes, an empty count', async () => {
  const alone = await startShop(sim);
  try {
    const store = await alone.createStore('Seul');
    const since = await sim.lastSeq();
    assert.deepEqual(await alone.get(`/api/sites/${store.id}/orders`), { status: 400, body: { error: NO_ACCOUNT } });
    assert.deepEqual(await alone.post(`/api/sites/${store.id}/orders/${placed[0]}`, { status: 'confirmed' }), { status: 400, body: { error: NO_ACCOUNT } });
    assert.deepEqual(await alone.get('/api/orders/new'), { status: 200, body: {} });
    assert.deepEqual(await sim.requests(since), []);
  } finally {
    await alone.stop();
  }
});
