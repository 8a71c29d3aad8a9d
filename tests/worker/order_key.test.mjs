// The order key names one checkout attempt: a post sent again, after a lost answer or at the same
// moment, is answered with the first order and stores nothing new.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { FIXED, MESSAGES, freshAddress, sampleStore, startStores, validOrder } from './harness.mjs';

const newKey = () => randomBytes(16).toString('hex');

let store;
let other;
let dispose;
before(async () => {
  let stores;
  ({ stores, dispose } = await startStores({
    store: {},
    other: { config: { ...sampleStore, site: 'othershop001' }, database: 'store' },
  }));
  ({ store, other } = stores);
});
after(() => dispose());

const rowsOf = (key) => store.db.prepare('SELECT id, site FROM orders WHERE order_key = ?1').bind(key).all();

test('a key sent again gets the first id, and one row holds it', async () => {
  const key = newKey();
  const first = await store.post(validOrder({ key }));
  assert.equal(first.status, 200, first.text);
  const again = await store.post(validOrder({ key }));
  assert.equal(again.status, 200);
  assert.deepEqual(again.json, first.json);
  const { results } = await rowsOf(key);
  assert.deepEqual(results.map((row) => row.id), [first.json.id]);
});

test('one key sent many times at once: one row, one id for all', async () => {
  const key = newKey();
  const answers = await Promise.all(Array.from({ length: 8 }, () => store.post(validOrder({ key }))));
  assert.deepEqual(new Set(answers.map((answer) => answer.status)), new Set([200]));
  const ids = new Set(answers.map((answer) => answer.json.id));
  assert.equal(ids.size, 1);
  const { results } = await rowsOf(key);
  assert.deepEqual(results.map((row) => row.id), [...ids]);
});

test('a key sent again gets its first answer even when the address has reached its limit since', async () => {
  const ip = freshAddress();
  const key = newKey();
  const first = await store.post(validOrder({ key }), { ip });
  for (let i = 0; i < 4; i += 1) assert.equal((await store.post(validOrder(), { ip })).status, 200);
  assert.deepEqual((await store.post(validOrder({ key }), { ip })).json, first.json);
  assert.deepEqual((await store.post(validOrder({ key: newKey() }), { ip })).json, { error: MESSAGES.ar.many });
});

test('a key sent again gets its first answer whatever the order holds now', async () => {
  const key = newKey();
  const first = await store.post(validOrder({ key }));
  assert.deepEqual((await store.post(validOrder({ key, name: '', cart: [] }))).json, first.json);
});

test('keys belong to their store', async () => {
  const key = newKey();
  const here = await store.post(validOrder({ key }));
  const there = await other.post(validOrder({ key }));
  assert.equal(there.status, 200, there.text);
  assert.notEqual(there.json.id, here.json.id);
  const { results } = await rowsOf(key);
  assert.deepEqual(results.map((row) => row.site).sort(), [sampleStore.site, 'othershop001'].sort());
});

test('without a key, each post is an order of its own', async () => {
  const before = await store.countRows();
  const answers = await Promise.all([validOrder(), validOrder({ key: null })].map((order) => store.post(order)));
  assert.notEqual(answers[0].json.id, answers[1].json.id);
  assert.equal((await store.countRows()) - before, 2);
  const row = await store.row(answers[0].json.id);
  assert.equal(row.order_key, null);
});

describe('the form of a key', () => {
  const cases = [
    ['a'.repeat(16), 200],
    ['A-z_09'.repeat(10).slice(0, 64), 200],
    ['a'.repeat(15), 400],
    ['a'.repeat(65), 400],
    ['0123456789abcdef 0', 400],
    ['0123456789abcdéf0', 400],
    ['0123456789abcdef/', 400],
    ['', 400],
    [12345678901234567890, 400],
    [true, 400],
    [[newKey()], 400],
    [{ key: newKey() }, 400],
  ];
  for (const [key, status] of cases) {
    test(`${JSON.stringify(key)}: ${status}`, async () => {
      const before = await store.countRows();
      const answer = await store.post(validOrder({ key }));
      assert.equal(answer.status, status, answer.text);
      if (status === 400) assert.deepEqual(answer.json, { error: FIXED.malformed });
      assert.equal((await store.countRows()) - before, status === 200 ? 1 : 0);
    });
  }
});
