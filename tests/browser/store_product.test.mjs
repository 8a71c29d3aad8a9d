// The store script on product pages of the preview: pictures, option choice, quantity repair
// against the 50 cap and the stock, and adding to the cart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, startProgram } from './program.mjs';
import { oudPerfume, pictures, sampleStore, storeID } from './sample-store.mjs';

// Sold out twice over, then one option that is not tracked: the last must be chosen for the shopper.
const lastOne = {
  id: 'lastone1', name: 'Scarf', category: '', price: 900, oldPrice: 0, images: [], description: '',
  hidden: false, createdAt: 1, tr: {},
  options: [
    { id: 'lo0001', label: 'Red', price: 0, variant: 3, stock: 0 },
    { id: 'lo0002', label: 'Blue', price: 0, variant: 4, stock: 0 },
    { id: 'lo0003', label: 'Green', price: 1100 },
  ],
};
const store = sampleStore();
store.items.push(lastOne, oudPerfume);

let program, browser;
before(async () => {
  program = await startProgram([store], pictures);
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const base = () => `${program.origin}/preview/${storeID}/en/`;
const open = (item) => openPage(browser, program, `${base()}p/${item}/`);
const cart = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]'), `mcart:${storeID}`);

// The radio itself is drawn over by its label, which is what a shopper taps.
const choose = (page, opt) => page.click(`label.opt:has(input[value="${opt}"])`);

async function typeQty(page, text) {
  await page.fill('#b-qty', text);
  await page.locator('#b-qty').dispatchEvent('change');
}

describe('product page', () => {
  // bag00001 has one untracked option; shirt001 has M with 3 left and L with 12 left.
  const repairs = [
    { item: 'bag00001', typed: '0', qty: '1', msg: '' },
    { item: 'bag00001', typed: '-3', qty: '1', msg: '' },
    { item: 'bag00001', typed: 'abc', qty: '1', msg: '' },
    { item: 'bag00001', typed: '80', qty: '50', msg: '' },
    { item: 'bag00001', typed: '7', qty: '7', msg: '' },
    { item: 'shirt001', opt: 'shm001', typed: '80', qty: '3', msg: 'Only 3 left' },
    { item: 'shirt001', opt: 'shm001', typed: '2', qty: '2', msg: 'Only 3 left' },
    { item: 'shirt001', opt: 'shl001', typed: '80', qty: '12', msg: '' },
  ];
  for (const c of repairs)
    test(`quantity "${c.typed}" on ${c.item}${c.opt ? ` ${c.opt}` : ''} becomes ${c.qty}`, async () => {
      const { page, errors, close } = await open(c.item);
      try {
        if (c.opt) await choose(page, c.opt);
        await typeQty(page, c.typed);
        assert.equal(await page.inputValue('#b-qty'), c.qty);
        assert.equal(await page.textContent('#b-msg'), c.msg);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

  test('the quantity buttons stay within 1 and the stock', async () => {
    const { page, close } = await open('shirt001');
    try {
      await choose(page, 'shm001');
      await page.click('.qty button[data-d="-1"]');
      assert.equal(await page.inputValue('#b-qty'), '1');
      for (let i = 0; i < 4; i++) await page.click('.qty button[data-d="1"]');
      assert.equal(await page.inputValue('#b-qty'), '3');
    } finally {
      await close();
    }
  });

  test('two adds of 2 against a stock of 3 leave 3, a third finds nothing left', async () => {
    const { page, close } = await open('shirt001');
    try {
      await choose(page, 'shm001');
      await typeQty(page, '2');
      await page.click('#b-add');
      assert.deepEqual(await cart(page), [{ item: 'shirt001', opt: 'shm001', qty: 2 }]);
      await page.click('#b-add');
      assert.deepEqual(await cart(page), [{ item: 'shirt001', opt: 'shm001', qty: 3 }]);
      assert.match(await page.textContent('#toast'), /^Added to cart · Checkout$/);
      assert.equal(await page.getAttribute('#toast a', 'href'), `/preview/${storeID}/en/cart/`);
      assert.equal(await page.textContent('.cart-n'), '3');
      await page.click('#b-add');
      assert.equal(await page.textContent('#b-msg'), 'No more in stock');
      assert.deepEqual(await cart(page), [{ item: 'shirt001', opt: 'shm001', qty: 3 }]);
    } finally {
      await close();
    }
  });

  test('the one option left among sold-out ones is chosen at start', async () => {
    const { page, close } = await open('lastone1');
    try {
      assert.deepEqual(await page.$$eval('input[name=opt]', (all) => all.map((i) => i.checked)), [false, false, true]);
      assert.equal(await page.textContent('#b-price'), '1 100');
      await page.click('#b-add');
      assert.deepEqual(await cart(page), [{ item: 'lastone1', opt: 'lo0003', qty: 1 }]);
    } finally {
      await close();
    }
  });

  test('buying without a choice asks for one; choosing shows its price', async () => {
    const { page, close } = await open('shoe0001');
    try {
      assert.equal(await page.locator('input[name=opt]:checked').count(), 0);
      await page.click('#b-now');
      assert.equal(await page.textContent('#b-msg'), 'Choose an option first');
      assert.equal(await page.locator('.opts.need').count(), 1);
      assert.deepEqual(await cart(page), []);
      await choose(page, 'sh4201');
      assert.equal(await page.textContent('#b-price'), '6 900');
      assert.equal(await page.locator('.opts.need').count(), 0);
    } finally {
      await close();
    }
  });

  test('order now puts the quantity in the cart and opens the cart page', async () => {
    const { page, close } = await open('bag00001');
    try {
      await typeQty(page, '2');
      await Promise.all([page.waitForURL(`${base()}cart/`), page.click('#b-now')]);
      assert.deepEqual(await cart(page), [{ item: 'bag00001', opt: 'bag0o1', qty: 2 }]);
      assert.equal(await page.locator('#c-lines .line').count(), 1);
    } finally {
      await close();
    }
  });

  test('a thumbnail becomes the main picture', async () => {
    const { page, close } = await open('shirt001');
    try {
      const second = page.locator('.g-th').nth(1);
      await second.click();
      assert.equal(await page.getAttribute('#g-img', 'src'), await second.getAttribute('data-src'));
      assert.deepEqual(await page.$$eval('.g-th', (all) => all.map((b) => b.classList.contains('on'))), [false, true]);
    } finally {
      await close();
    }
  });

  // The oud's old price of 5 000 is a saving beside 50 مل (4 500) and none beside 100 مل (5 900).
  test('the old price and its badge stand only beside a lower price of the chosen option', async () => {
    const { page, close } = await open('oud00001');
    const shown = () => page.evaluate(() => ({
      price: document.getElementById('b-price').textContent,
      was: document.getElementById('b-was').hidden ? '' : document.getElementById('b-was').textContent,
      badge: document.getElementById('b-off').hidden ? '' : document.getElementById('b-off').textContent,
    }));
    try {
      assert.deepEqual(await shown(), { price: '4 500', was: '5 000 DA', badge: '-10%' }, 'the lowest price at first');
      const steps = [
        ['oud100', { price: '5 900', was: '', badge: '' }],
        ['oud050', { price: '4 500', was: '5 000 DA', badge: '-10%' }],
      ];
      for (const [opt, want] of steps) {
        await choose(page, opt);
        assert.deepEqual(await shown(), want, opt);
      }
    } finally {
      await close();
    }
  });

  test('no card shows an old price at or below its price', async () => {
    const { page, close } = await openPage(browser, program, base());
    try {
      const prices = await page.$$eval('.card .pr', (all) => all.map((pr) => [
        Number(pr.querySelector('b bdi').textContent.replace(/\s/g, '')),
        Number(pr.querySelector('s')?.textContent.replace(/\s/g, '') ?? 0),
      ]));
      assert.deepEqual(prices.filter(([now, old]) => old && old <= now), []);
      assert.ok(prices.some(([now, old]) => now === 4500 && old === 5000), 'the oud from 4 500, was 5 000');
    } finally {
      await close();
    }
  });

  // Storage that the browser refuses must not stop the page.
  const storage = {
    blocked: () => Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } }),
    full: () => { Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); }; },
  };
  for (const [kind, script] of Object.entries(storage))
    test(`with ${kind} storage the page still adds and tells so`, async () => {
      const { page, errors, context, close } = await open('bag00001');
      try {
        await context.addInitScript(script);
        await page.reload();
        await page.click('#b-add');
        assert.match(await page.textContent('#toast'), /^Added to cart/);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
});
