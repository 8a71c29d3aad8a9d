import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { FIXED, MESSAGES, ORIGIN, entry, freshAddress, sampleStore, startStores, validOrder } from './harness.mjs';

const ar = MESSAGES.ar;

// Streams the text in small chunks without a Content-Length header, as a chunked upload arrives.
function streamed(text, chunkBytes = 1000) {
  const bytes = new TextEncoder().encode(text);
  let offset = 0;
  return new ReadableStream({
    pull(controller) {
      if (offset >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(offset, offset + chunkBytes));
      offset += chunkBytes;
    },
  });
}

function assertJsonAnswer(answer, status, body) {
  assert.equal(answer.status, status, answer.text);
  assert.deepEqual(answer.json, body);
  assert.equal(answer.headers.get('content-type'), 'application/json; charset=utf-8');
  assert.equal(answer.headers.get('cache-control'), 'no-store');
}

let store;
let broken;
let dispose;
before(async () => {
  let stores;
  ({ stores, dispose } = await startStores({
    sample: {},
    noDatabase: { database: null },
    bareDatabase: { schema: false },
  }));
  ({ sample: store, ...broken } = stores);
});
after(() => dispose());

describe('refusals of the sample store', () => {

  const cases = [
    { name: 'body that is not JSON', body: '{"name": "Amina"', status: 400, error: FIXED.malformed },
    { name: 'empty body', body: '', status: 400, error: FIXED.malformed },
    { name: 'JSON null', body: 'null', status: 400, error: FIXED.malformed },
    { name: 'JSON text', body: '"order"', status: 400, error: FIXED.malformed },
    { name: 'JSON number', body: '42', status: 400, error: FIXED.malformed },
    { name: 'JSON array: an object without the fields', body: '[]', status: 400, error: ar.fill },
    { name: 'name missing', body: validOrder({ name: undefined }), status: 400, error: ar.fill },
    { name: 'name only white space', body: validOrder({ name: ' \t\u00a0 ' }), status: 400, error: ar.fill },
    { name: 'commune missing', body: validOrder({ commune: null }), status: 400, error: ar.fill },
    { name: 'phone under 9 digits', body: validOrder({ phone: '0555-12-34' }), status: 400, error: ar.fill },
    { name: 'province not delivered to', body: validOrder({ wilaya: '70' }), status: 400, error: ar.fill },
    { name: 'unknown item', body: validOrder({ cart: [{ item: 'nosuch01', opt: 'u1' }] }), status: 409, error: ar.gone },
    { name: 'unknown option', body: validOrder({ cart: [{ item: 'cap2w8zk', opt: 'm4k2p9' }] }), status: 409, error: ar.gone },
    { name: 'sold-out option', body: validOrder({ cart: [entry('shirtXL')] }), status: 409, error: ar.out + 'Shirt (XL)' },
    { name: 'above the stock', body: validOrder({ cart: [entry('shirtL', 4)] }), status: 409, error: ar.only('Shirt (L)', 3) },
    { name: 'empty cart', body: validOrder({ cart: [] }), status: 400, error: ar.empty },
    { name: 'cart not an array', body: validOrder({ cart: { 0: entry('cap', 1) } }), status: 400, error: ar.empty },
    { name: 'cart entry null', body: validOrder({ cart: [null] }), status: 409, error: ar.gone },
    {
      name: 'Content-Length above 30000',
      body: ' '.repeat(30001),
      headers: { 'content-length': '30001' },
      status: 413,
      error: FIXED.tooLarge,
    },
  ];
  for (const { name, body, headers, status, error } of cases) {
    test(name, async () => {
      const before = await store.countRows();
      const answer = await store.post(body, { headers });
      assertJsonAnswer(answer, status, { error });
      assert.equal(await store.countRows(), before, 'a refused order leaves no row');
    });
  }

  test('the first failing check decides', async () => {
    const answer = await store.post(validOrder({ name: '', cart: [entry('shirtXL', 1)] }));
    assertJsonAnswer(answer, 400, { error: ar.fill });
  });

  test('honeypot: answered as a success without id and without a row', async () => {
    for (const website of ['http://spam.example', 'x', 1, true]) {
      const before = await store.countRows();
      assertJsonAnswer(await store.post(validOrder({ website })), 200, { ok: true });
      assert.equal(await store.countRows(), before);
    }
  });

  test('an empty or false honeypot is no honeypot', async () => {
    for (const website of ['', 0, false, null]) {
      const answer = await store.post(validOrder({ website }));
      assert.equal(answer.status, 200);
      assert.match(answer.json.id, /^[0-9a-f]{12}$/);
    }
  });

  describe('members of another type than text or number', () => {
    const malformed = [
      { name: { toString: 1 } },
      { name: ['Amina'] },
      { phone: { valueOf: 555123456 } },
      { wilaya: [16] },
      { commune: {} },
      { address: ['x'] },
      { website: {} },
      { lang: ['fr'] },
      { cart: [{ item: { toString: 1 }, opt: 'u1t6e4' }] },
      { cart: [{ ...entry('cap'), opt: ['u1t6e4'] }] },
      { cart: [entry('cap', { valueOf: 2 })] },
      { cart: [entry('cap', 1), entry('cap', [3])] },
    ];
    for (const fields of malformed) {
      test(`${JSON.stringify(fields)}: 400`, async () => {
        const before = await store.countRows();
        assertJsonAnswer(await store.post(validOrder(fields)), 400, { error: FIXED.malformed });
        assert.equal(await store.countRows(), before);
      });
    }

    test('plain values of any type are read as text, and entries past the 30th are not judged', async () => {
      const thirty = Array.from({ length: 30 }, () => entry('cap', 1));
      const cases = [
        { name: 1234, phone: 555123456, commune: true, address: null, website: false, lang: 3 },
        { cart: [{ item: 'cap2w8zk', opt: 'u1t6e4', qty: null }] },
        { cart: [...thirty, { item: {}, opt: [], qty: {} }] },
      ];
      for (const fields of cases) assert.equal((await store.post(validOrder(fields))).status, 200, JSON.stringify(fields));
    });
  });

  describe('only JSON from the store\'s own pages is an order', () => {
    const order = JSON.stringify(validOrder());
    const form = 'name=Amina&phone=0555123456&wilaya=16&commune=Bab+Ezzouar&cart=x';
    const crossSite = { origin: 'https://evil.example', 'sec-fetch-site': 'cross-site' };
    const formType = 'application/x-www-form-urlencoded';
    const refused = [
      { what: 'text/plain from another site', body: order, headers: { 'content-type': 'text/plain', ...crossSite } },
      { what: 'text/plain without origin', body: order, headers: { 'content-type': 'text/plain;charset=UTF-8' } },
      { what: 'a form from another site', body: form, headers: { 'content-type': formType, ...crossSite } },
      { what: 'a form without origin', body: form, headers: { 'content-type': formType } },
      { what: 'multipart', body: order, headers: { 'content-type': 'multipart/form-data; boundary=x' } },
      { what: 'no content type', body: order, headers: { 'content-type': '' } },
      { what: 'a JSON look-alike type', body: order, headers: { 'content-type': 'application/json-seq' } },
      { what: 'JSON from a foreign origin', body: order, headers: { origin: 'https://evil.example' } },
      { what: 'JSON from another port of the host', body: order, headers: { origin: 'https://shop.example' } },
      { what: 'JSON from an opaque origin', body: order, headers: { origin: 'null' } },
      { what: 'JSON from another site without origin', body: order, headers: { 'sec-fetch-site': 'cross-site' } },
      { what: 'JSON from a sibling site', body: order, headers: { origin: ORIGIN, 'sec-fetch-site': 'same-site' } },
    ];
    for (const { what, body, headers } of refused) {
      test(`${what}: 403`, async () => {
        const before = await store.countRows();
        assertJsonAnswer(await store.post(body, { headers }), 403, { error: 'طلب غير مسموح' });
        assert.equal(await store.countRows(), before);
      });
    }

    test('JSON from the own origin, with or without parameters and fetch metadata, is taken', async () => {
      const accepted = [
        { 'content-type': 'application/json; charset=utf-8', origin: ORIGIN, 'sec-fetch-site': 'same-origin' },
        { 'content-type': 'Application/JSON;charset=UTF-8' },
        { 'sec-fetch-site': 'none' },
      ];
      for (const headers of accepted) {
        const answer = await store.post(validOrder(), { headers });
        assert.equal(answer.status, 200, `${JSON.stringify(headers)}: ${answer.text}`);
      }
    });
  });

  describe('body size is held on the bytes read', () => {
    const postStreamed = (text) =>
      store.request('/api/order', {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'cf-connecting-ip': '10.200.0.1' },
        body: streamed(text),
        duplex: 'half',
      });

    // One byte over: the worker has read the whole body when it refuses, so the answer is never
    // raced by the upload's end.
    test('30001 bytes without Content-Length: 413', async () => {
      const before = await store.countRows();
      const order = JSON.stringify(validOrder());
      const padded = order + ' '.repeat(30001 - Buffer.byteLength(order));
      assertJsonAnswer(await postStreamed(padded), 413, { error: FIXED.tooLarge });
      assert.equal(await store.countRows(), before);
    });

    test('exactly 30000 bytes, in multi-byte text, without Content-Length: accepted', async () => {
      const order = JSON.stringify(validOrder({ commune: 'باب الزوار' }));
      const text = order + ' '.repeat(30000 - Buffer.byteLength(order));
      assert.equal(Buffer.byteLength(text), 30000);
      const answer = await postStreamed(text);
      assert.equal(answer.status, 200, answer.text);
      assert.equal((await store.row(answer.json.id)).commune, 'باب الزوار');
    });
  });

  test('methods other than POST on /api/order: 405', async () => {
    for (const method of ['GET', 'PUT', 'DELETE', 'PATCH']) {
      assertJsonAnswer(await store.request('/api/order', { method }), 405, { error: FIXED.postOnly });
    }
  });

  test('other paths are the static files', async () => {
    const cases = [
      ['/cart/', 200, /static cart page/],
      ['/', 200, /static home page/],
      ['/api/other', 200, /static other/],
      ['/api/order/x', 404, /^$/],
    ];
    for (const [path, status, body] of cases) {
      const answer = await store.request(path);
      assert.equal(answer.status, status, path);
      assert.match(answer.text, body, path);
    }
  });

  describe('language of refusals', () => {
    const refusals = [
      ['fill', { name: '' }, (m) => m.fill],
      ['gone', { cart: [{ item: 'nosuch01', opt: 'x' }] }, (m) => m.gone],
      ['out', { cart: [entry('shirtXL', 1)] }, (m) => m.out + 'Shirt (XL)'],
      ['only', { cart: [entry('shirtL', 4)] }, (m) => m.only('Shirt (L)', 3)],
      ['empty', { cart: [] }, (m) => m.empty],
    ];
    const languages = [
      ['fr', 'fr'],
      ['en', 'en'],
      ['ar', 'ar'],
      ['de', 'ar'],
      ['FR', 'ar'],
      [undefined, 'ar'],
      [7, 'ar'],
      ['__proto__', 'ar'],
      ['constructor', 'ar'],
    ];
    for (const [lang, shown] of languages) {
      test(`lang ${String(lang)} reads ${shown}`, async () => {
        for (const [kind, fields, text] of refusals) {
          const answer = await store.post(validOrder({ ...fields, lang }));
          assert.deepEqual(answer.json, { error: text(MESSAGES[shown]) }, kind);
        }
      });
    }
  });
});

describe('stores that cannot take orders', () => {
  const cases = [
    ['no database binding', 'noDatabase', FIXED.notReady],
    ['a database error', 'bareDatabase', FIXED.failed],
  ];
  for (const [name, worker, error] of cases) {
    test(name, async () => {
      assertJsonAnswer(await broken[worker].post(validOrder()), 500, { error });
    });
  }
});

describe('rate limit', () => {
  const HOUR = 3600000;

  async function statuses(count, options, fields = {}) {
    const result = [];
    for (let i = 0; i < count; i += 1) result.push((await store.post(validOrder(fields), options)).status);
    return result;
  }

  function insertRow(site, ip, at) {
    return store.db
      .prepare("INSERT INTO orders (id, site, at, status, ip) VALUES (?1, ?2, ?3, 'new', ?4)")
      .bind(crypto.randomUUID().slice(0, 12), site, at, ip)
      .run();
  }

  test('the sixth order within the hour from one address is refused with 429', async () => {
    const ip = freshAddress();
    assert.deepEqual(await statuses(5, { ip }), [200, 200, 200, 200, 200]);
    assertJsonAnswer(await store.post(validOrder({ lang: 'fr' }), { ip }), 429, { error: MESSAGES.fr.many });
    assert.deepEqual((await store.post(validOrder(), { ip })).json, { error: ar.many });
    assert.equal((await store.post(validOrder())).status, 200, 'another address is not affected');
  });

  test('the limit is judged when the order is stored, after its own checks', async () => {
    const ip = freshAddress();
    await statuses(5, { ip });
    assert.deepEqual((await store.post(validOrder({ name: '' }), { ip })).json, { error: ar.fill });
    assert.equal((await store.post(validOrder(), { ip })).status, 429);
  });

  async function sentAtOnce(ips) {
    const before = await store.countRows();
    const answers = await Promise.all(ips.map((ip) => store.post(validOrder(), { ip })));
    const counts = { 200: 0, 429: 0 };
    for (const answer of answers) counts[answer.status] += 1;
    return { ...counts, rows: (await store.countRows()) - before };
  }

  test('20 orders sent at once from one address: exactly 5 stored', async () => {
    const ip = freshAddress();
    assert.deepEqual(await sentAtOnce(Array(20).fill(ip)), { 200: 5, 429: 15, rows: 5 });
  });

  test('twelve addresses of one /64 sent at once: 5 stored', async () => {
    const ips = ['2001:db8:aa:b0:ffff:ffff:ffff:ffff', ...Array.from({ length: 11 }, (_, i) => `2001:db8:aa:b0::${i + 1}`)];
    assert.deepEqual(await sentAtOnce(ips), { 200: 5, 429: 7, rows: 5 });
    assert.equal((await store.post(validOrder(), { ip: '2001:db8:aa:b1::1' })).status, 200, 'the next /64 is another client');
  });

  test('the written forms of one client count together', async () => {
    const clients = [
      [
        '2001:db8:0:7::1', '2001:0DB8:0000:0007:0000:0000:0000:0002', '2001:db8::7:1:2:3:4',
        '2001:db8:0:7:abcd::', '2001:db8:0:7::0.0.0.5',
      ],
      ['198.51.100.7', '::ffff:198.51.100.7', '::FFFF:c633:6407', '0:0:0:0:0:ffff:198.51.100.7', '198.51.100.7'],
    ];
    for (const forms of clients) {
      const before = await store.countRows();
      for (const ip of forms) assert.equal((await store.post(validOrder(), { ip })).status, 200, ip);
      assert.equal((await store.post(validOrder(), { ip: forms[0] })).status, 429, forms.join(' '));
      assert.equal((await store.countRows()) - before, 5);
    }
  });

  test('the address is stored whole, its group beside it', async () => {
    const cases = [
      ['2001:DB8::7', '2001:db8:0:0::/64'],
      ['fe80:0:0:0:1:2:3:4', 'fe80:0:0:0::/64'],
      ['::ffff:192.0.2.1', '192.0.2.1'],
      ['192.0.2.01', '192.0.2.1'],
      ['::1', '0:0:0:0::/64'],
      ['not an address', 'not an address'],
    ];
    for (const [ip, group] of cases) {
      const answer = await store.post(validOrder(), { ip });
      const row = await store.row(answer.json.id);
      assert.deepEqual([row.ip, row.ip_net], [ip, group], ip);
    }
  });

  test('refused orders do not count', async () => {
    const ip = freshAddress();
    assert.deepEqual(await statuses(6, { ip }, { cart: [] }), [400, 400, 400, 400, 400, 400]);
    assert.deepEqual(await statuses(5, { ip }), [200, 200, 200, 200, 200]);
  });

  test('orders without the client-address header share one empty address', async () => {
    assert.deepEqual(await statuses(5, { ip: null }), [200, 200, 200, 200, 200]);
    assertJsonAnswer(await store.post(validOrder({ lang: 'en' }), { ip: null }), 429, { error: MESSAGES.en.many });
    const { n } = await store.db.prepare("SELECT count(*) AS n FROM orders WHERE ip = '' AND ip_net = ''").first();
    assert.equal(n, 5);
  });

  test('only this store and the last hour count', async () => {
    const ip = freshAddress();
    const now = Date.now();
    for (let i = 0; i < 5; i += 1) await insertRow(sampleStore.site, ip, now - HOUR - 60000);
    for (let i = 0; i < 5; i += 1) await insertRow('otherstore01', ip, now);
    assert.deepEqual(await statuses(5, { ip }), [200, 200, 200, 200, 200]);
    assert.equal((await store.post(validOrder(), { ip })).status, 429);
  });
});
