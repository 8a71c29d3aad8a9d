// The stock app link through the real program and the stock app fake: the listing, the import of
// products with their photos, the refresh of linked items, and every way the app can fail.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startShop } from '../cloudflare/harness.mjs';
import { samplePhoto, startStock } from './fakes.mjs';

const NOT_INSTALLED = 'برلون مخزون غير مثبت على هذا الجهاز';
const CLOSED = 'افتح برنامج برلون مخزون على هذا الجهاز ثم حاول مجددًا';
const REKEYED = 'مفتاح الربط مع برلون مخزون تغيّر. أعد فتح برلون مخزون ثم حاول مجددًا';
const DISABLED = 'الربط مع البرامج الأخرى مُعطّل في برلون مخزون (الإعدادات ← الربط)';
const OUTDATED = 'حدّث برلون مخزون إلى آخر نسخة ليعمل الربط مع المتجر';
const TOO_LARGE = 'برلون مخزون: الرد أكبر من الحد المسموح';

const SHIRT = {
  id: 11, name: '  قميص قطني  ', category: 'ملابس', note: '<b>قطن</b> 100%', photo: 'shirt',
  variants: [
    { id: 111, label: 'M', price: 1500, available: 2.9 },
    { id: 112, label: 'L', price: 1200, available: -0.5 },
  ],
};
const TEA = { id: 12, name: 'شاي', photo: 'tea', variants: [{ id: 121, price: 900, available: 12.25 }] };
const BOWLS = { id: 13, name: 'Bols', variants: [{ id: 131, price: 0, available: 1 }, { id: 132, price: 700, available: 4 }] };
const ODD = { id: 14, name: 'Odd photo', photo: 'odd', variants: [{ id: 141, price: 100, available: 1 }] };
const ESCAPE = { id: 15, name: 'Escape', photo: '../v1/ping', variants: [{ id: 151, price: 100, available: 1 }] };
const DOTS = { id: 16, name: 'Dots', photo: '..', variants: [{ id: 161, price: 100, available: 1 }] };
const PRODUCTS = [SHIRT, TEA, BOWLS, ODD, ESCAPE, DOTS];

let stock, shop;
before(async () => {
  stock = await startStock();
  await stock.setStore('دكان سارة');
  await stock.setProducts(PRODUCTS);
  await stock.putPhoto('shirt', samplePhoto('bag.jpg'));
  await stock.putPhoto('tea', samplePhoto('bottle.jpg'));
  await stock.putPhoto('odd', Buffer.from('GIF89a not a picture of ours'));
  shop = await startShop({ api: 'http://127.0.0.1:9' }, { PRALUNEPAGES_STOCK_DATA: stock.dataDir });
});
after(async () => {
  await shop?.stop();
  await stock?.stop();
});

const listing = (site = '') => shop.get(`/api/stock${site ? `?site=${site}` : ''}`);
const refresh = (id) => shop.post(`/api/sites/${id}/stock/refresh`);

describe('the listing', () => {
  test('groups the rows by product in the app\'s order', async () => {
    const { status, body } = await listing();
    assert.equal(status, 200);
    assert.equal(body.installed, true);
    assert.equal(body.store, 'دكان سارة');
    assert.deepEqual(body.products.map((p) => p.id), [11, 12, 13, 14, 15, 16]);
    assert.deepEqual(body.products[0], {
      id: 11, name: SHIRT.name, category: 'ملابس', price: 1200, qty: 2, variants: ['M', 'L'], photo: true, added: false,
    });
    assert.deepEqual(body.products[2], {
      id: 13, name: 'Bols', category: '', price: 700, qty: 5, variants: [], photo: false, added: false,
    });
    const [ping, products] = await stock.requests();
    assert.equal(ping.path, '/v1/ping');
    assert.equal(products.path, '/v1/products');
    assert.equal(products.query, '?limit=5000');
  });

  const failures = [
    ['the app is closed', () => stock.setApp({ open: false }), () => stock.setApp({ open: true }), CLOSED],
    ['the app was re-keyed', () => stock.rekey({ writeFile: false }), () => stock.writeConnection(), REKEYED],
    ['linking is switched off', () => stock.setApp({ refuse: 403 }), () => stock.setApp({ refuse: null }), DISABLED],
    ['the app is too old', () => stock.setApp({ refuse: 404 }), () => stock.setApp({ refuse: null }), OUTDATED],
    ['the app fails', () => stock.arm({ path: '/v1/products', status: 500, message: 'disk full' }), () => stock.disarm(), 'برلون مخزون: disk full'],
    ['the app answers no JSON', () => stock.arm({ path: '/v1/ping', status: 503, body: 'busy' }), () => stock.disarm(), 'برلون مخزون: '],
    // A kept-alive connection that closes unanswered is tried once more on a fresh one.
    ['the connection drops', () => stock.arm({ path: '/v1/products', drop: true, count: 2 }), () => stock.disarm(), CLOSED],
    ['the name is longer than 64 KiB', () => stock.arm({ path: '/v1/ping', status: 200, contentType: 'application/json', body: JSON.stringify({ store: 'x'.repeat(70_000) }) }), () => stock.disarm(), TOO_LARGE],
    ['a refusal is longer than 64 KiB', () => stock.arm({ path: '/v1/products', status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'y'.repeat(70_000) }) }), () => stock.disarm(), 'برلون مخزون: '],
    ['the list is longer than 32 MiB', () => stock.arm({ path: '/v1/products', status: 200, contentType: 'application/json', body: `[${' '.repeat(32 << 20)}]` }), () => stock.disarm(), TOO_LARGE],
  ];
  for (const [name, fail, mend, error] of failures) {
    test(`says why when ${name}`, async () => {
      await fail();
      try {
        assert.deepEqual(await listing(), { status: 200, body: { installed: true, error } });
      } finally {
        await mend();
      }
    });
  }

  test('without a connection file the app is not installed', async () => {
    await stock.removeConnection();
    try {
      assert.deepEqual(await listing(), { status: 200, body: { installed: false } });
      assert.equal((await shop.get('/api/state')).body.stockInstalled, false);
      const store = await shop.createStore('Vide', false);
      assert.deepEqual(await shop.importStock(store.id, [11]), { status: 400, body: { error: NOT_INSTALLED } });
      assert.deepEqual(await refresh(store.id), { status: 400, body: { error: NOT_INSTALLED } });
    } finally {
      await stock.writeConnection();
    }
    assert.equal((await shop.get('/api/state')).body.stockInstalled, true);
  });
});

describe('an import', () => {
  let store, answer;
  before(async () => {
    store = await shop.createStore('Import', false);
    await stock.clearRequests();
    answer = await shop.importStock(store.id, [11, 99, 12, 11, 13, 14, 15, 16]);
  });

  test('adds each known product once, in the request\'s order', () => {
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.added, 6);
    const items = answer.body.site.store.items;
    assert.deepEqual(items.map((i) => i.stockProduct), [11, 12, 13, 14, 15, 16]);
    assert.ok(answer.body.site.store.stockSynced > 0);
  });

  test('makes items of the rows, with texts cleaned as typed ones', () => {
    const [shirt, tea, bowls] = answer.body.site.store.items;
    assert.equal(shirt.name, 'قميص قطني');
    assert.equal(shirt.category, 'ملابس');
    assert.equal(shirt.description, '<b>قطن</b> 100%');
    assert.equal(shirt.price, 1200);
    assert.deepEqual(shirt.options.map(({ label, price, variant, stock: left }) => ({ label, price, variant, stock: left })), [
      { label: 'M', price: 1500, variant: 111, stock: 2 },
      { label: 'L', price: 0, variant: 112, stock: 0 },
    ]);
    assert.equal(tea.price, 900);
    assert.deepEqual(tea.options.map((o) => o.label), ['']);
    assert.equal(bowls.price, 700);
    assert.deepEqual(bowls.options.map((o) => [o.label, o.price]), [['1', 0], ['2', 0]]);
  });

  test('stores the photos as they came and leaves out the one of another type', () => {
    const [shirt, tea, bowls, odd, escape, dots] = answer.body.site.store.items;
    assert.equal(shirt.images.length, 1);
    assert.match(shirt.images[0], /^[a-z0-9]{10}\.jpg$/);
    assert.deepEqual(readFileSync(join(shop.dataDir, 'images', store.id, shirt.images[0])), samplePhoto('bag.jpg'));
    assert.deepEqual(readFileSync(join(shop.dataDir, 'images', store.id, tea.images[0])), samplePhoto('bottle.jpg'));
    assert.deepEqual([bowls.images, odd.images, escape.images, dots.images], [[], [], [], []]);
    assert.match(shop.log(), /stock photo odd: صورة غير معروفة/);
    assert.match(shop.log(), /stock photo %2E%2E: صورة غير معروفة/);
  });

  test('asks for a photo id as one escaped path segment, and for none that is a step up', async () => {
    const photos = await stock.requests({ path: '/v1/photos/*' });
    assert.deepEqual(photos.map((r) => r.path), ['/v1/photos/shirt', '/v1/photos/tea', '/v1/photos/odd', '/v1/photos/%2E%2E%2Fv1%2Fping']);
  });

  test('of the same products again adds none, and the listing marks them added', async () => {
    const again = await shop.importStock(store.id, [12, 13]);
    assert.equal(again.status, 200);
    assert.equal(again.body.added, 0);
    assert.equal(again.body.site.store.items.length, 6);
    const { body } = await listing(store.id);
    assert.ok(body.products.every((p) => p.added), 'all six are in the store');
    assert.ok((await listing()).body.products.every((p) => !p.added), 'no store named, none added');
  });

  test('of an unknown store is not found, and its photos go', async () => {
    assert.deepEqual(await shop.importStock('nosuchstore1', [11]), { status: 404, body: { error: 'المتجر غير موجود' } });
    assert.equal(existsSync(join(shop.dataDir, 'images', 'nosuchstore1')), false);
  });

  test('fails with the app\'s reason when the list cannot be had', async () => {
    await stock.setApp({ refuse: 403 });
    try {
      assert.deepEqual(await shop.importStock(store.id, [11]), { status: 502, body: { error: DISABLED } });
    } finally {
      await stock.setApp({ refuse: null });
    }
  });

  test('keeps a product whose photo is too large, without the photo', async () => {
    const other = await shop.createStore('Grandes photos', false);
    const jpeg = samplePhoto('bag.jpg');
    await stock.putPhoto('shirt', Buffer.concat([jpeg, Buffer.alloc((5 << 20) + 1 - jpeg.length)]));
    await stock.putPhoto('tea', Buffer.concat([jpeg, Buffer.alloc((6 << 20) + 1 - jpeg.length)]));
    try {
      const made = await shop.importStock(other.id, [11, 12]);
      assert.equal(made.status, 200);
      assert.deepEqual(made.body.site.store.items.map((i) => i.images), [[], []]);
      assert.match(shop.log(), /stock photo shirt: صورة غير صالحة أو أكبر من 5MB/);
      assert.match(shop.log(), /stock photo tea: برلون مخزون: الرد أكبر من الحد المسموح/);
    } finally {
      await stock.putPhoto('shirt', samplePhoto('bag.jpg'));
      await stock.putPhoto('tea', samplePhoto('bottle.jpg'));
    }
  });
});

describe('a refresh', () => {
  let store;
  before(async () => {
    store = await shop.createStore('Refresh', false);
    assert.equal((await shop.importStock(store.id, [11, 12])).status, 200);
    await shop.saveItem(store.id, { name: 'Fait main', price: 300 });
  });

  test('with nothing changed saves only its time', async () => {
    const before = await shop.store(store.id);
    const { status, body } = await refresh(store.id);
    assert.equal(status, 200);
    assert.equal(body.store.updatedAt, before.updatedAt);
    assert.ok(body.store.stockSynced >= before.stockSynced);
  });

  test('takes the app\'s new figures; a variant deleted there is sold out', async () => {
    const before = await shop.store(store.id);
    await stock.setProducts([
      { ...SHIRT, variants: [{ id: 111, label: 'M', price: 1600, available: 7 }] },
      { ...TEA, variants: [{ id: 121, price: 950, available: 3 }] },
    ]);
    try {
      const { status, body } = await refresh(store.id);
      assert.equal(status, 200);
      const [shirt, tea, own] = body.store.items;
      assert.deepEqual(shirt.options.map((o) => [o.price, o.stock]), [[1600, 7], [0, 0]]);
      assert.equal(tea.price, 950);
      assert.deepEqual(tea.options.map((o) => [o.price, o.stock]), [[0, 3]]);
      assert.equal(own.options[0].stock, undefined, 'an item of the merchant\'s own is not touched');
      assert.ok(body.store.updatedAt > before.updatedAt, 'the change is saved as an edit');
    } finally {
      await stock.setProducts(PRODUCTS);
    }
  });

  test('fails with the app\'s reason, the store unchanged', async () => {
    const before = await shop.store(store.id);
    await stock.setApp({ open: false });
    try {
      assert.deepEqual(await refresh(store.id), { status: 502, body: { error: CLOSED } });
    } finally {
      await stock.setApp({ open: true });
    }
    assert.deepEqual(await shop.store(store.id), before);
  });
});
