import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../../lib/testing.mjs';

const MAIN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'main.mjs');

const PHOTOS = {
  jpeg: [Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46]), 'image/jpeg'],
  png: [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]), 'image/png'],
  webp: [Buffer.concat([Buffer.from('RIFF'), Buffer.from([0x24, 0, 0, 0]), Buffer.from('WEBPVP8 ')]), 'image/webp'],
  odd: [Buffer.from('GIF89a not one of ours'), 'application/octet-stream'],
};

const PRODUCTS = [
  {
    id: 11,
    name: 'قميص',
    category: 'ملابس',
    note: 'قطن',
    photo: 'jpeg',
    variants: [
      { id: 111, label: 'M', price: 1500, available: 2.9 },
      { id: 112, label: 'L', price: 1200, available: -0.5 },
    ],
  },
  { id: 12, name: 'Tea', variants: [{ id: 121, price: 900, available: 12.25 }] },
];

let fake;
let admin;
let dataDir;

function connection() {
  return JSON.parse(fs.readFileSync(path.join(dataDir, 'integration.json'), 'utf8'));
}

function app(route, key = connection().key) {
  const { port } = connection();
  return fetch(`http://127.0.0.1:${port}${route}`, { headers: key === null ? {} : { authorization: `Bearer ${key}` } });
}

before(async () => {
  dataDir = tempDir('stock-fake-');
  fake = await startStandIn(MAIN, ['--state', dataDir]);
  admin = adminClient(fake.addresses.admin);
  await admin.put('/products', PRODUCTS);
  await admin.put('/store', { name: 'دكان سارة' });
  for (const [id, [bytes]] of Object.entries(PHOTOS)) {
    const res = await fetch(`${fake.addresses.admin}/photos/${id}`, { method: 'PUT', body: bytes });
    assert.equal(res.status, 200);
  }
});

after(() => fake.stop());

describe('a client reading the stock app', () => {
  test('the connection file holds the port as digits and the key', () => {
    const file = connection();
    assert.match(file.port, /^\d{2,5}$/);
    assert.equal(typeof file.port, 'string');
    assert.equal(`http://127.0.0.1:${file.port}`, fake.addresses.app);
    assert.ok(file.key.length >= 20);
  });

  test('ping names the store', async () => {
    const res = await app('/v1/ping');
    assert.equal(res.status, 200);
    assert.equal((await res.json()).store, 'دكان سارة');
  });

  test('products come one row per variant with prices and fractional quantities', async () => {
    const rows = await (await app('/v1/products?limit=5000')).json();
    assert.deepEqual(rows, [
      { variantId: 111, productId: 11, name: 'قميص', label: 'M', price: 1500, available: 2.9, photo: 'jpeg', category: 'ملابس', note: 'قطن' },
      { variantId: 112, productId: 11, name: 'قميص', label: 'L', price: 1200, available: -0.5, photo: 'jpeg', category: 'ملابس', note: 'قطن' },
      { variantId: 121, productId: 12, name: 'Tea', label: '', price: 900, available: 12.25, photo: '', category: '', note: '' },
    ]);
    assert.equal((await (await app('/v1/products?limit=1')).json()).length, 1);
  });

  for (const [id, [bytes, type]] of Object.entries(PHOTOS)) {
    test(`photo "${id}" comes back byte for byte as ${type}`, async () => {
      const res = await app(`/v1/photos/${id}`);
      assert.equal(res.status, 200);
      assert.equal(res.headers.get('content-type'), type);
      assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
    });
  }
});

describe('refusals', () => {
  test('a missing or wrong key gets 401 with an error text', async () => {
    for (const key of [null, 'wrong-key']) {
      const res = await app('/v1/ping', key);
      assert.equal(res.status, 401);
      assert.deepEqual(await res.json(), { error: 'unauthorized' });
    }
  });

  test('a photo that does not exist is not found', async () => {
    const res = await app('/v1/photos/nope');
    assert.equal(res.status, 404);
    assert.deepEqual(await res.json(), { error: 'photo not found' });
  });

  test('an app re-keyed behind the connection file refuses the old key until the file is rewritten', async () => {
    const old = connection().key;
    await admin.post('/key', { writeFile: false });
    assert.equal((await app('/v1/ping', old)).status, 401);
    await admin.post('/connection');
    assert.notEqual(connection().key, old);
    assert.equal((await app('/v1/ping')).status, 200);
  });

  const refusals = [
    [403, 'application/json', { error: 'linking with other programs is disabled' }],
    [401, 'application/json', { error: 'unauthorized' }],
    [404, 'text/plain; charset=utf-8', '404 page not found\n'],
  ];
  for (const [status, type, body] of refusals) {
    test(`an app set to refuse with ${status} answers every route so`, async () => {
      await admin.put('/app', { refuse: status });
      try {
        for (const route of ['/v1/ping', '/v1/products?limit=5000', '/v1/photos/jpeg']) {
          const res = await app(route);
          assert.equal(res.status, status);
          assert.equal(res.headers.get('content-type'), type);
          assert.deepEqual(type.startsWith('text') ? await res.text() : await res.json(), body);
        }
      } finally {
        await admin.put('/app', { refuse: null });
      }
    });
  }

  test('a closed app refuses connections on its port and reopens on the same one', async () => {
    const before = connection().port;
    await admin.put('/app', { open: false });
    await assert.rejects(app('/v1/ping'), (error) => error.cause?.code === 'ECONNREFUSED');
    await admin.put('/app', { open: true });
    assert.equal(connection().port, before);
    assert.equal((await app('/v1/ping')).status, 200);
  });

  test('the connection file can be removed (app not installed) and written again', async () => {
    await admin.del('/connection');
    assert.equal(fs.existsSync(path.join(dataDir, 'integration.json')), false);
    await admin.post('/connection');
  });

  test('the admin interface refuses malformed products', async () => {
    await assert.rejects(admin.put('/products', [{ id: 1.5, variants: [{ id: 1 }] }]), /400/);
    await assert.rejects(admin.put('/products', [{ id: 1, variants: [] }]), /400/);
    assert.equal((await admin.get('/products')).length, 3);
  });
});

describe('faults and the request log', () => {
  test('an error answer, a delay and a dropped connection, each for the next matching requests', async () => {
    await admin.post('/faults', { path: '/v1/products', count: 2, status: 500, message: 'database is locked' });
    for (let i = 0; i < 2; i++) {
      const res = await app('/v1/products?limit=5000');
      assert.equal(res.status, 500);
      assert.deepEqual(await res.json(), { error: 'database is locked' });
    }
    assert.equal((await app('/v1/products?limit=5000')).status, 200);

    await admin.post('/faults', { path: '/v1/ping', delayMs: 300 });
    const started = Date.now();
    assert.equal((await app('/v1/ping')).status, 200);
    assert.ok(Date.now() - started >= 300);

    await admin.post('/faults', { path: '/v1/photos/*', drop: true });
    await assert.rejects(app('/v1/photos/png'));
    assert.equal((await app('/v1/photos/png')).status, 200);
  });

  test('the log lists method, path, query and status, filtered by path', async () => {
    await admin.del('/requests');
    await app('/v1/ping');
    await app('/v1/products?limit=5000', 'bad');
    const log = await admin.get('/requests');
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.query, e.status]),
      [['GET', '/v1/ping', '', 200], ['GET', '/v1/products', '?limit=5000', 401]],
    );
    assert.equal((await admin.get('/requests?path=/v1/products')).length, 1);
  });
});

describe('process', () => {
  test('a restart keeps products, key and port, and SIGTERM stops cleanly', async () => {
    const before = connection();
    assert.equal((await fake.stop()).code, 0);
    fake = await startStandIn(MAIN, ['--state', dataDir]);
    admin = adminClient(fake.addresses.admin);
    assert.deepEqual(connection(), before);
    assert.equal((await (await app('/v1/products?limit=5000')).json()).length, 3);
  });
});
