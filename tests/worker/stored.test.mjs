import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { entry, startStore, validOrder } from './harness.mjs';

let store;
before(async () => {
  store = await startStore();
});
after(() => store.dispose());

test('an accepted order is one row, read back column by column', async () => {
  const started = Date.now();
  const answer = await store.post(
    validOrder({
      name: '  أمينة بن علي ',
      phone: '+213 555 12 34 56',
      wilaya: '31',
      commune: ' السانية ',
      address: ' حي 200 مسكن ',
      cart: [entry('shirtL', 2), entry('mug', '3'), entry('shirtL', 1)],
      key: 'Zq3-8_c1d2e3f4a5b6c7d8e9f0a1b2',
    }),
    { ip: '2001:db8::7' },
  );
  assert.equal(answer.status, 200, answer.text);
  assert.equal(Object.keys(answer.json).join(), 'ok,id');
  assert.match(answer.json.id, /^[0-9a-f]{12}$/);

  const row = await store.row(answer.json.id);
  const expected = {
    id: answer.json.id,
    site: 'k3v9q2m7x1pa',
    status: 'new',
    name: 'أمينة بن علي',
    phone: '+213555123456',
    wilaya: 31,
    wilaya_name: 'وهران',
    commune: 'السانية',
    address: 'حي 200 مسكن',
    qty: 6,
    product: 'Shirt (L) + 1',
    unit_price: 0,
    delivery: 400,
    total: 3 * 1700 + 3 * 650 + 400,
    currency: 'دج',
    note: '',
    ip: '2001:db8::7',
    page: 'shop.example:8443',
    ip_net: '2001:db8:0:0::/64',
    order_key: 'Zq3-8_c1d2e3f4a5b6c7d8e9f0a1b2',
  };
  for (const [column, value] of Object.entries(expected)) assert.equal(row[column], value, column);
  assert.ok(row.at >= started && row.at <= Date.now(), 'at is the time of the order');
  assert.equal(
    row.items,
    '[{"item":"shirt7q2","opt":"l8x1c3","name":"Shirt","option":"L","variant":501,"qty":3,"price":1700},' +
      '{"item":"mug5h1rt","opt":"d9s3a1","name":"Mug","option":"","variant":601,"qty":3,"price":650}]',
  );

  const types = await store.db
    .prepare(
      'SELECT typeof(at) AS at, typeof(wilaya) AS wilaya, typeof(qty) AS qty, typeof(total) AS total' +
        ' FROM orders WHERE id = ?1',
    )
    .bind(row.id)
    .first();
  assert.deepEqual({ ...types }, { at: 'integer', wilaya: 'integer', qty: 'integer', total: 'integer' });
});

test('an option without a stock-app variant stores variant 0', async () => {
  const answer = await store.post(validOrder({ cart: [entry('cap', 2)] }));
  const row = await store.row(answer.json.id);
  assert.deepEqual(JSON.parse(row.items), [
    { item: 'cap2w8zk', opt: 'u1t6e4', name: 'Cap', option: '', variant: 0, qty: 2, price: 1250 },
  ]);
  assert.equal(row.unit_price, 1250);
});

test('page is the host, with a port only when the address has one', async () => {
  const cases = [
    ['https://dar-nour.pages.dev', 'dar-nour.pages.dev'],
    ['http://127.0.0.1:8788', '127.0.0.1:8788'],
    ['https://shop.example:443', 'shop.example'],
  ];
  for (const [origin, page] of cases) {
    const answer = await store.post(validOrder(), { origin });
    assert.equal((await store.row(answer.json.id)).page, page, origin);
  }
});

test('every order gets its own id', async () => {
  const answers = await Promise.all(Array.from({ length: 20 }, () => store.post(validOrder())));
  const ids = new Set(answers.map((answer) => answer.json.id));
  assert.equal(ids.size, 20);
});

test('text of the shopper is stored as given, quotes and all', async () => {
  const name = `Robert'); DROP TABLE orders;-- "x"`;
  const answer = await store.post(validOrder({ name, commune: '%_\\' }));
  const row = await store.row(answer.json.id);
  assert.equal(row.name, name);
  assert.equal(row.commune, '%_\\');
  assert.ok((await store.countRows()) > 1);
});

test('the catalogue comes from the store, not from the cart', async () => {
  const answer = await store.post(
    validOrder({ cart: [{ ...entry('shirtM', 1), price: 1, name: 'Free shirt', option: 'XXL', variant: 9 }] }),
  );
  const [line] = JSON.parse((await store.row(answer.json.id)).items);
  const fromCatalogue = { item: 'shirt7q2', opt: 'm4k2p9', name: 'Shirt', option: 'M', variant: 0, qty: 1, price: 1500 };
  assert.deepEqual(line, fromCatalogue);
});
