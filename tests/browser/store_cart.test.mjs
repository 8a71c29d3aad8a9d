// The store script on cart pages: lines rebuilt from the catalogue, line controls and totals, the
// checkout checks, the preview's pretend order, and the order post of a published store against an
// endpoint that answers as the order worker does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, publishedStore, startProgram } from './program.mjs';
import { hostileStore, pictures, sampleStore, storeID } from './sample-store.mjs';

let program, browser;
before(async () => {
  program = await startProgram([sampleStore(), hostileStore()], pictures);
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const key = `mcart:${storeID}`;
const line = (item, opt, qty) => ({ item, opt, qty });
const bag = (qty) => line('bag00001', 'bag0o1', qty);
const shirtM = (qty) => line('shirt001', 'shm001', qty);

// The cart page at `origin` with `stored` (a value or raw text) in the store's cart entry.
async function openCart(stored, { origin = program.origin, lang = 'en/', store = storeID, width } = {}) {
  const opened = await openPage(browser, program, `${origin}/preview/${store}/${lang}cart/`, width);
  const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
  await opened.page.evaluate(([k, v]) => localStorage.setItem(k, v), [`mcart:${store}`, text]);
  await opened.page.reload();
  return opened;
}

const storedCart = (page, k = key) => page.evaluate((name) => JSON.parse(localStorage.getItem(name)), k);
const totals = (page) => page.$$eval('#c-sub, #c-tot', (all) => all.map((b) => b.textContent));
const lineNames = (page) => page.$$eval('#c-lines .line', (all) =>
  all.map((l) => [l.querySelector('b').textContent, l.querySelector('small')?.textContent ?? '', l.querySelector('input').value]));

describe('cart lines', () => {
  test('lines of removed items and sold-out or unknown options are dropped, stock cuts the rest', async () => {
    const { page, errors, close } = await openCart([
      bag(1), line('deleted1', 'xx0001', 2), line('shirt001', 'shs001', 1), line('shirt001', 'nosuch', 1),
      shirtM(7), line('hidden01', 'hiddo1', 1), line('__proto__', 'constructor', 1),
    ]);
    try {
      assert.deepEqual(await lineNames(page), [['Leather handbag', '', '1'], ['Classic cotton shirt', 'M', '3']]);
      assert.deepEqual(await storedCart(page), [bag(1), shirtM(3)]);
      assert.equal(await page.textContent('.cart-n'), '4');
      assert.deepEqual(await totals(page), ['12 600', '13 000'], '4200 + 3 × 2800, delivery 400');
      assert.equal(await page.isVisible('#c-empty'), false);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  const empty = [
    ['only invalid lines', [line('deleted1', 'xx0001', 2), line('perfume1', 'pf0001', 1)]],
    ['text that is not JSON', '{oops'],
    ['an object', '{"item":"bag00001","opt":"bag0o1","qty":1}'],
    ['null', 'null'],
    ['malformed lines', '[null, 5, {"item": 1, "opt": "bag0o1"}, {"item": "bag00001"}]'],
  ];
  for (const [what, stored] of empty)
    test(`${what} show the empty cart`, async () => {
      const { page, errors, close } = await openCart(stored);
      try {
        assert.equal(await page.isVisible('#c-empty'), true);
        assert.equal(await page.isVisible('#c-full'), false);
        assert.equal(await page.isVisible('.cart-n'), false);
        assert.deepEqual(await storedCart(page), []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

  test('quantities out of range in storage are repaired', async () => {
    const { page, close } = await openCart([line('bag00001', 'bag0o1', 'abc'), line('watch001', 'watco1', 999), shirtM(-2)]);
    try {
      assert.deepEqual(await storedCart(page), [bag(1), line('watch001', 'watco1', 50), shirtM(1)]);
    } finally {
      await close();
    }
  });

  test('line controls keep 1 to 50 and the stock, and totals follow', async () => {
    const { page, close } = await openCart([bag(1), shirtM(2)]);
    const steps = [
      ['+ on the shirt', (p) => p.click('[data-i="1"][data-d="1"]'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['+ on the shirt at its stock', (p) => p.click('[data-i="1"][data-d="1"]'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['− on the bag at 1', (p) => p.click('[data-i="0"][data-d="-1"]'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['bag typed 80', (p) => typeInLine(p, 0, '80'), [bag(50), shirtM(3)], ['218 400', '218 800']],
      ['bag typed abc', (p) => typeInLine(p, 0, 'abc'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['bag typed -3', (p) => typeInLine(p, 0, '-3'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['shirt typed 9', (p) => typeInLine(p, 1, '9'), [bag(1), shirtM(3)], ['12 600', '13 000']],
      ['bag removed', (p) => p.click('[data-rm="0"]'), [shirtM(3)], ['8 400', '8 800']],
      ['shirt removed', (p) => p.click('[data-rm="0"]'), [], ['0', '400']],
    ];
    try {
      for (const [what, act, cart, sums] of steps) {
        await act(page);
        assert.deepEqual(await storedCart(page), cart, what);
        assert.deepEqual(await totals(page), sums, what);
      }
      assert.equal(await page.isVisible('#c-empty'), true);
    } finally {
      await close();
    }
  });

  test('catalogue texts with markup are shown as text', async () => {
    const { page, errors, close } = await openCart([line('evil0001', 'ev0001', 1)], { lang: '', store: 'hostile00001' });
    try {
      assert.match(await page.textContent('#c-lines b'), /^<\/script><script>window.pwned=1<\/script><img/);
      assert.match(await page.textContent('#c-lines small'), /^L <img src=x/);
      assert.equal(await page.locator('#pwn').count(), 0);
      assert.equal(await page.evaluate(() => window.pwned), undefined);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

async function typeInLine(page, i, text) {
  await page.fill(`#c-lines input[data-i="${i}"]`, text);
  await page.locator(`#c-lines input[data-i="${i}"]`).dispatchEvent('change');
}

const customer = { name: '  Amina B. ', phone: '0555 12 34 56', wilaya: '16', commune: ' Bab Ezzouar ', address: ' 12 rue des Oliviers ' };

async function fillForm(page, fields) {
  for (const [name, value] of Object.entries(fields))
    if (name === 'wilaya') await page.selectOption('select[name=wilaya]', value);
    else await page.fill(`#c-form [name=${name}]`, value);
}

const badFields = (page) => page.$$eval('#c-form .bad', (all) => all.map((f) => f.name));
// The message shown beside each field, for the fields that show one.
const fieldMessages = (page) => page.$$eval('.f-err', (all) =>
  Object.fromEntries(all.filter((m) => !m.hidden).map((m) => [m.id.slice(2), m.textContent])));
const messages = { name: 'Enter your name', phone: 'A valid number, at least 9 digits', wilaya: 'Choose your province', commune: 'Enter your town' };

describe('checkout in the preview', () => {
  const refused = [
    { what: 'a short phone', fields: { phone: '05 5' }, bad: ['phone'] },
    { what: 'Arabic-Indic digits', fields: { phone: '٠٥٥٥١٢٣٤٥٦' }, bad: ['phone'] },
    { what: 'eight digits and signs', fields: { phone: '0555-12-34' }, bad: ['phone'] },
    { what: 'a blank name', fields: { name: '   ' }, bad: ['name'] },
    { what: 'no province or commune', fields: { wilaya: '', commune: '' }, bad: ['wilaya', 'commune'] },
    { what: 'nothing', fields: { name: '', phone: '', wilaya: '', commune: '' }, bad: ['name', 'phone', 'wilaya', 'commune'] },
  ];
  for (const c of refused)
    test(`${c.what} is refused before sending`, async () => {
      const { page, close } = await openCart([bag(1)]);
      try {
        await fillForm(page, { ...customer, ...c.fields });
        await page.click('.submit');
        assert.deepEqual(await badFields(page), c.bad);
        assert.deepEqual(await fieldMessages(page), Object.fromEntries(c.bad.map((name) => [name, messages[name]])));
        assert.equal(await page.evaluate(() => document.activeElement.name), c.bad[0], 'the first wrong field has focus');
        assert.equal(await page.textContent('#c-msg'), 'Fill in the required fields and a valid phone number');
        assert.equal(await page.isEnabled('.submit'), true);
        assert.equal(await page.isVisible('#c-done'), false);
        // Corrected, the fields lose their mark.
        await fillForm(page, customer);
        await page.click('.submit');
        assert.deepEqual(await badFields(page), []);
        assert.deepEqual(await fieldMessages(page), {});
        assert.equal(await page.textContent('#c-msg'), '');
      } finally {
        await close();
      }
    });

  test('on a phone, the first wrong field comes into view below the sticky header', async () => {
    const { page, close } = await openCart([bag(1), shirtM(1)], { width: 390 });
    try {
      await fillForm(page, { ...customer, name: '' });
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.click('.submit');
      const seen = await page.evaluate(() => {
        const field = document.activeElement;
        return {
          name: field.name,
          belowHeader: field.closest('label').getBoundingClientRect().top >= document.querySelector('.hdr').getBoundingClientRect().bottom,
          onScreen: field.getBoundingClientRect().bottom <= window.innerHeight,
          describedBy: document.getElementById(field.getAttribute('aria-describedby')).textContent,
          invalid: field.getAttribute('aria-invalid'),
        };
      });
      assert.deepEqual(seen, { name: 'name', belowHeader: true, onScreen: true, describedBy: 'Enter your name', invalid: 'true' });
    } finally {
      await close();
    }
  });

  for (const phone of ['0555 12 34 56', '+213 555 12 34 56'])
    test(`phone "${phone}" passes; the order is shown as done after 300 ms and nothing is sent`, async () => {
      const { page, close } = await openCart([bag(2)]);
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      try {
        await fillForm(page, { ...customer, phone });
        const start = Date.now();
        await page.click('.submit');
        assert.equal(await page.isDisabled('.submit'), true);
        assert.equal(await page.isVisible('#c-done'), false);
        await page.waitForSelector('#c-done', { state: 'visible' });
        assert.ok(Date.now() - start >= 250, 'waited before showing the confirmation');
        assert.equal(await page.isVisible('#c-full'), false);
        assert.deepEqual(await storedCart(page), []);
        assert.equal(await page.isVisible('.cart-n'), false);
        assert.equal(await page.textContent('h1'), 'Order received');
        assert.equal(await page.isVisible('#d-no'), false, 'the preview has no order number');
        assert.deepEqual(await page.$$eval('.d-line', (all) => all.map((l) => l.textContent)), ['Leather handbag × 28 400 DA']);
        assert.equal(await page.textContent('#d-tot'), '8 800');
        assert.deepEqual(requests.filter((u) => !u.startsWith('https://fonts.')), []);
        await page.reload();
        assert.equal(await page.isVisible('#c-empty'), true);
      } finally {
        await close();
      }
    });
});

describe('order post of a published store', () => {
  let shop;
  before(async () => { shop = await publishedStore(program); });
  after(() => shop?.close());

  const json = (status, value) => (body, response) => {
    response.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
    response.end(JSON.stringify(value));
  };
  const answers = [
    { what: 'a refusal with its text', answer: json(409, { error: 'Disponible pour Chemise (M) : 3 seulement' }), msg: 'Disponible pour Chemise (M) : 3 seulement' },
    { what: 'a refusal without text', answer: json(500, {}), msg: "Échec de l'envoi, réessayez" },
    { what: 'a success status without ok', answer: json(200, { ok: false }), msg: "Échec de l'envoi, réessayez" },
    {
      what: 'an answer that is not JSON',
      answer: (body, response) => { response.writeHead(502, { 'content-type': 'text/html' }); response.end('<h1>Bad gateway</h1>'); },
      msg: "Échec de l'envoi, réessayez",
    },
    { what: 'no answer', answer: (body, response) => response.socket.destroy(), msg: "Échec de l'envoi, réessayez" },
  ];
  for (const c of answers)
    test(`${c.what} leaves the cart and lets the shopper try again`, async () => {
      shop.answer = c.answer;
      const { page, close } = await openCart([bag(1)], { origin: shop.origin, lang: 'fr/' });
      try {
        await fillForm(page, customer);
        await page.click('.submit');
        await page.waitForFunction(() => document.getElementById('c-msg').textContent !== '');
        assert.equal(await page.textContent('#c-msg'), c.msg);
        assert.equal(await page.isEnabled('.submit'), true);
        assert.equal(await page.isVisible('#c-full'), true);
        assert.deepEqual(await storedCart(page), [bag(1)]);
      } finally {
        await close();
      }
    });

  test('an accepted order is posted to the root endpoint, then the cart empties', async () => {
    let release;
    const held = new Promise((ok) => { release = ok; });
    shop.orders.length = 0;
    shop.answer = (body, response) => held.then(() => json(200, { ok: true, id: '0123456789ab' })(body, response));
    const { page, close } = await openCart([bag(2), shirtM(1)], { origin: shop.origin, lang: 'fr/' });
    try {
      await fillForm(page, customer);
      await page.click('.submit');
      await page.waitForFunction(() => document.querySelector('.submit').disabled);
      assert.equal(await page.isVisible('#c-done'), false, 'not before the answer');
      release();
      await page.waitForSelector('#c-done', { state: 'visible' });
      assert.equal(await page.isVisible('#c-full'), false);
      assert.deepEqual(await storedCart(page), []);
      // The confirmation: what was ordered, its total and the worker's order number.
      const done = await page.evaluate(() => ({
        title: document.querySelector('h1').textContent,
        focused: document.activeElement === document.querySelector('h1'),
        number: document.getElementById('d-no').textContent,
        lines: [...document.querySelectorAll('.d-line')].map((l) => l.textContent),
        total: document.getElementById('d-tot').textContent,
        chat: document.querySelector('#c-done .wa').getAttribute('href'),
      }));
      assert.deepEqual(done, {
        title: 'Commande reçue', focused: true, number: 'Commande n° 0123456789ab',
        lines: ['Sac à main en cuir × 28 400 DA', 'Chemise en coton classiqueM × 12 800 DA'],
        total: '11 600', chat: 'https://wa.me/213550123456',
      });
      assert.equal(shop.orders.length, 1);
      const [order] = shop.orders;
      assert.equal(order.method, 'POST');
      assert.equal(order.type, 'application/json');
      const { key, ...sent } = JSON.parse(order.body);
      assert.deepEqual(sent, {
        name: 'Amina B.', phone: '0555 12 34 56', wilaya: '16', commune: 'Bab Ezzouar',
        address: '12 rue des Oliviers', website: '', cart: [bag(2), shirtM(1)], lang: 'fr',
      });
      assert.match(key, /^[0-9a-f]{32}$/);
    } finally {
      await close();
    }
  });

  test('a line added in another tab survives a quantity change, a removal and the order, which empties only what it sent', async () => {
    let release;
    const held = new Promise((ok) => { release = ok; });
    shop.orders.length = 0;
    shop.answer = (body, response) => held.then(() => json(200, { ok: true, id: 'abcdef012345' })(body, response));
    const watch = line('watch001', 'watco1', 1);
    const { page, context, close } = await openCart([bag(1), shirtM(1)], { origin: shop.origin, lang: 'fr/' });
    try {
      const other = await context.newPage();
      await other.goto(`${shop.origin}/preview/${storeID}/fr/`);
      await other.click('button.add[data-item="watch001"]');
      await page.waitForFunction(() => document.querySelectorAll('#c-lines .line').length === 3);
      await page.click('[data-i="0"][data-d="1"]');
      assert.deepEqual(await storedCart(page), [bag(2), shirtM(1), watch]);
      await page.click('[data-rm="1"]');
      assert.deepEqual(await storedCart(page), [bag(2), watch]);
      assert.deepEqual(await totals(page), ['20 900', '21 300'], '2 × 4200 + 12500, delivery 400');
      await fillForm(page, customer);
      await page.click('.submit');
      await page.waitForFunction(() => document.querySelector('.submit').disabled);
      await other.click('button.add[data-item="glass001"]');
      release();
      await page.waitForSelector('#c-done', { state: 'visible' });
      assert.deepEqual(JSON.parse(shop.orders[0].body).cart, [bag(2), watch]);
      assert.deepEqual(await storedCart(page), [line('glass001', 'glaso1', 1)], 'what came after the order stays');
    } finally {
      await close();
    }
  });

  // Sends the form and waits for the failure to give the button back.
  async function sendFailing(page) {
    await page.click('.submit');
    await page.waitForFunction(() => !document.querySelector('.submit').disabled);
    assert.equal(await page.textContent('#c-msg'), "Échec de l'envoi, réessayez");
  }

  test('the same order sent again keeps its key; a changed order gets a new one', async () => {
    shop.answer = json(500, {});
    shop.orders.length = 0;
    const { page, close } = await openCart([bag(1)], { origin: shop.origin, lang: 'fr/' });
    try {
      await fillForm(page, customer);
      await sendFailing(page);
      await sendFailing(page);
      await fillForm(page, { address: '14 rue des Oliviers' });
      await sendFailing(page);
      await page.click('[data-i="0"][data-d="1"]');
      await sendFailing(page);
      const keys = shop.orders.map((order) => JSON.parse(order.body).key);
      assert.equal(keys.length, 4);
      assert.equal(keys[1], keys[0], 'sent again unchanged');
      assert.equal(new Set(keys).size, 3, 'a new key for a new address, and again for a new quantity');
    } finally {
      await close();
    }
  });

  test('an order post without an answer gives up after 20 seconds and lets the shopper try again', async () => {
    shop.answer = () => {};
    const { page, close } = await openCart([bag(1)], { origin: shop.origin, lang: 'fr/' });
    try {
      await page.clock.install();
      await fillForm(page, customer);
      await Promise.all([page.waitForRequest((r) => r.url().endsWith('/api/order')), page.click('.submit')]);
      await page.clock.runFor(19500);
      assert.equal(await page.textContent('#c-msg'), '');
      assert.equal(await page.isDisabled('.submit'), true, 'still waiting');
      await page.clock.runFor(500);
      await page.waitForFunction(() => !document.querySelector('.submit').disabled);
      assert.equal(await page.textContent('#c-msg'), "Échec de l'envoi, réessayez");
      assert.deepEqual(await storedCart(page), [bag(1)]);
    } finally {
      await close();
    }
  });
});
