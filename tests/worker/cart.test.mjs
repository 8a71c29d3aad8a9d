import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { MESSAGES, entry, startStore, validOrder } from './harness.mjs';

const ar = MESSAGES.ar;
const DELIVERY = 400;

describe('cart rules', () => {
  let store;
  before(async () => {
    store = await startStore();
  });
  after(() => store.dispose());

  async function accepted(cart) {
    const answer = await store.post(validOrder({ cart }));
    assert.equal(answer.status, 200, answer.text);
    const row = await store.row(answer.json.id);
    return { ...row, lines: JSON.parse(row.items) };
  }

  test('only the first 30 entries are judged', async () => {
    const thirty = Array.from({ length: 30 }, () => entry('cap', 1));
    for (const last of [{ item: 'nosuch01', opt: 'u1t6e4' }, entry('shirtXL', 1), entry('cap', 1)]) {
      const row = await accepted([...thirty, last]);
      assert.equal(row.qty, 30);
      assert.equal(row.total, 30 * 1250 + DELIVERY);
    }
  });

  describe('merging entries of one option', () => {
    const cases = [
      {
        name: '40 entries of 50: one line of 50',
        cart: Array.from({ length: 40 }, () => entry('cap', 50)),
        qty: 50,
      },
      { name: '30 + 30 without a limit: 50', cart: [entry('cap', 30), entry('cap', 30)], qty: 50 },
      { name: '30 + 30 against a stock of 55: 50', cart: [entry('mug', 30), entry('mug', 30)], qty: 50 },
      { name: "75 + 10: each entry's 50 and the line's 50", cart: [entry('mug', '75'), entry('mug', 10)], qty: 50 },
      { name: '30 + 25 fills the stock of 55 to the cap', cart: [entry('mug', 30), entry('mug', 25)], qty: 50 },
      {
        name: 'stock of 3 reached over three entries',
        cart: [entry('shirtL', 1), entry('shirtM', 5), entry('shirtL', 2), entry('shirtL', 1)],
        error: ar.only('Shirt (L)', 3),
      },
    ];
    for (const { name, cart, error, qty } of cases) {
      test(name, async () => {
        if (error) {
          const answer = await store.post(validOrder({ cart }));
          assert.equal(answer.status, 409);
          assert.deepEqual(answer.json, { error });
          return;
        }
        const row = await accepted(cart);
        assert.equal(row.lines.length, 1);
        assert.equal(row.lines[0].qty, qty);
        assert.equal(row.qty, qty);
      });
    }

    test('lines keep the order in which each option first appears', async () => {
      const cart = [entry('shirtL', 1), entry('cap', 2), entry('shirtM', 1), entry('cap', 3), entry('shirtL', 1)];
      const row = await accepted(cart);
      assert.deepEqual(
        row.lines.map((line) => [line.opt, line.qty]),
        [['l8x1c3', 2], ['u1t6e4', 5], ['m4k2p9', 1]],
      );
      assert.equal(row.qty, 8);
      assert.equal(row.total, 2 * 1700 + 5 * 1250 + 1500 + DELIVERY);
    });
  });

  test('quantity repair', async () => {
    const cases = [
      ['0', 1],
      ['-4', 1],
      ['x', 1],
      [undefined, 1],
      [null, 1],
      [0, 1],
      ['', 1],
      ['75', 50],
      [51, 50],
      ['3', 3],
      [' 7 ', 7],
      ['12 pieces', 12],
      [2.9, 2],
      [50, 50],
    ];
    for (const [qty, expected] of cases) {
      const row = await accepted([entry('cap', qty)]);
      assert.equal(row.qty, expected, `qty ${JSON.stringify(qty)}`);
      assert.equal(row.total, expected * 1250 + DELIVERY, `qty ${JSON.stringify(qty)}`);
    }
  });

  test('inherited names are unknown items and options', async () => {
    const cases = [
      { item: '__proto__', opt: 'u1t6e4' },
      { item: 'constructor', opt: 'u1t6e4' },
      { item: 'toString', opt: 'u1t6e4' },
      { item: 'hasOwnProperty', opt: 'u1t6e4' },
      { item: 'cap2w8zk', opt: '__proto__' },
      { item: 'cap2w8zk', opt: 'constructor' },
      { item: '__proto__', opt: '__proto__' },
    ];
    for (const bad of cases) {
      const answer = await store.post(validOrder({ cart: [entry('cap', 1), bad] }));
      assert.equal(answer.status, 409, JSON.stringify(bad));
      assert.deepEqual(answer.json, { error: ar.gone }, JSON.stringify(bad));
    }
  });

  test('item and option ids are trimmed and cut to 20 characters', async () => {
    const row = await accepted([{ item: '  cap2w8zk\n', opt: '\tu1t6e4 ', qty: 1 }]);
    assert.equal(row.lines[0].item, 'cap2w8zk');
    const tooLong = await store.post(validOrder({ cart: [{ item: 'cap2w8zk'.padEnd(21, 'z'), opt: 'u1t6e4' }] }));
    assert.equal(tooLong.status, 409);
  });

  describe('unit price and title', () => {
    const cases = [
      { cart: [entry('shirtM', 2)], unit: 1500, product: 'Shirt (M)', qty: 2, total: 3000 },
      { cart: [entry('mug', 1)], unit: 650, product: 'Mug', qty: 1, total: 650 },
      { cart: [entry('shirtM', 2), entry('mug', 3)], unit: 0, product: 'Shirt (M) + 1', qty: 5, total: 3000 + 1950 },
      {
        cart: [entry('cap', 1), entry('shirtM', 1), entry('shirtL', 1)],
        unit: 0,
        product: 'Cap + 2',
        qty: 3,
        total: 1250 + 1500 + 1700,
      },
      { cart: [entry('mug', 1), entry('mug', 1)], unit: 650, product: 'Mug', qty: 2, total: 1300 },
    ];
    for (const { cart, unit, product, qty, total } of cases) {
      test(product, async () => {
        const row = await accepted(cart);
        assert.equal(row.unit_price, unit);
        assert.equal(row.product, product);
        assert.equal(row.qty, qty);
        assert.equal(row.delivery, DELIVERY);
        assert.equal(row.total, total + DELIVERY);
      });
    }
  });
});
