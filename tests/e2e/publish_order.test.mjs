// The whole road of an order: the program connects a Cloudflare account (the simulator), links a
// Telegram bot (the Telegram fake) and imports products from the stock app (the stock fake),
// publishes the store with its order worker, a shopper orders through the published pages in
// Chromium, the order is read back from the account's D1 database as the worker wrote it, and the
// worker announces it in the merchant's chat. A stock figure changed in the stock app reaches the
// published worker with the next publish.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';
import { axeFaults } from '../browser/admin.mjs';
import { openBrowser } from '../browser/program.mjs';
import { hostRequest, startShop } from '../cloudflare/harness.mjs';
import { botToken, samplePhoto, startStock, startTelegram } from '../integrations/fakes.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// Screenshots for a person to look at.
const output = join(root, 'tests/browser/output');
const PROJECT = 'souk-e2e';
const SHOPPER_IP = '105.98.12.34';
const DELIVERY = 600;
const ORDER_COLUMNS = ['id', 'site', 'at', 'status', 'name', 'phone', 'wilaya', 'wilaya_name', 'commune', 'address',
  'qty', 'product', 'unit_price', 'delivery', 'total', 'currency', 'note', 'ip', 'page', 'items', 'ip_net', 'order_key'];
const PERFUME = 'عطر العود الشرقي';
const WATCH = 'ساعة يد كلاسيكية';
const shopper = {
  name: 'أمينة بن علي', phone: '0555 12 34 56', wilaya: '16', commune: 'باب الزوار', address: 'حي 5 جويلية، عمارة 3',
};

// The merchant's bot and the private chat the merchant opened with it.
const BOT = botToken(7512345678);
const MERCHANT_CHAT = 5550002;
// Two products of the stock app, one in two sizes, each with its photo.
const LAMP = 'مصباح مكتب';
const RUG = 'زربية تقليدية';
const STOCK_PRODUCTS = [
  { id: 31, name: LAMP, category: 'ديكور', photo: 'lamp', variants: [{ id: 311, price: 3200, available: 5 }] },
  { id: 32, name: RUG, category: 'ديكور', photo: 'rug', variants: [{ id: 321, label: 'صغيرة', price: 8000, available: 3 }, { id: 322, label: 'كبيرة', price: 12000, available: 2 }] },
];

let simState, sim, admin, telegram, stock, shop, owner, store, browser, firstPublish;

before(async () => {
  simState = tempDir('pralune-e2e-sim-');
  sim = await startStandIn(resolve(root, 'tools/cloudflare-sim/main.mjs'), ['--state', simState]);
  admin = adminClient(sim.addresses.admin);
  owner = { account: randomBytes(16).toString('hex'), token: `e2e-${randomBytes(24).toString('hex')}` };
  await admin.post('/accounts', { id: owner.account, name: 'Souk E2E' });
  await admin.post('/tokens', { token: owner.token, label: 'e2e', accounts: [owner.account], pages: true, d1: true });
  [telegram, stock] = await Promise.all([startTelegram(), startStock()]);
  await telegram.defineBot(BOT, 'souk_e2e_bot');
  await stock.setProducts(STOCK_PRODUCTS);
  await stock.putPhoto('lamp', samplePhoto('headphones.jpg'));
  await stock.putPhoto('rug', samplePhoto('bag.jpg'));
  // Workers see this as the shopper's address, as Cloudflare reports it in cf-connecting-ip, and
  // reach the Telegram fake in place of the Bot API.
  await admin.put('/settings', { clientIp: SHOPPER_IP, telegram: telegram.base });

  shop = await startShop({ api: sim.addresses.api }, { PRALUNEPAGES_TELEGRAM: telegram.base, PRALUNEPAGES_STOCK_DATA: stock.dataDir });
  const connected = await shop.connect(owner.token);
  assert.equal(connected.status, 200, JSON.stringify(connected.body));

  // The merchant pastes the bot's token, presses Start in Telegram, and lets the program find the chat.
  assert.deepEqual(await shop.linkBot(BOT), { status: 200, body: { bot: 'souk_e2e_bot' } });
  await telegram.write(BOT, { id: MERCHANT_CHAT, type: 'private', first_name: 'Amina' });
  assert.deepEqual(await shop.detectChat(), { status: 200, body: { chat: String(MERCHANT_CHAT), chatName: 'Amina' } });

  store = await shop.createStore('Souk E2E');
  const { items, deployments, ...settings } = store;
  const saved = await shop.post(`/api/sites/${store.id}/settings`, { ...settings, deliveryMode: 'flat', deliveryFee: DELIVERY });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const imported = await shop.importStock(store.id, [31, 32]);
  assert.equal(imported.status, 200, JSON.stringify(imported.body));
  assert.equal(imported.body.added, 2);
  store = imported.body.site.store;

  firstPublish = await shop.publish(store.id, PROJECT);
  assert.equal(firstPublish.status, 200, JSON.stringify(firstPublish.body));
  assert.equal(firstPublish.body.store.url, `https://${PROJECT}.pages.dev`);

  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await shop?.stop();
  await Promise.all([sim?.stop(), telegram?.stop(), stock?.stop()]);
  if (simState) rmSync(simState, { recursive: true, force: true });
});

// The published store's address on the simulator; Chromium sends ".localhost" names to the loopback.
const storeHost = () => `${PROJECT}.pages.dev.localhost:${new URL(sim.addresses.pages).port}`;

const itemNamed = (name) => store.items.find((item) => item.name === name);

async function query(sql, params) {
  const res = await fetch(`${sim.addresses.api}/accounts/${owner.account}/d1/database/${await ordersDB()}/query`, {
    method: 'POST',
    headers: { authorization: `Bearer ${owner.token}`, 'content-type': 'application/json' },
    body: JSON.stringify({ sql, params }),
  });
  const body = await res.json();
  assert.ok(body.success, `D1 ${res.status}: ${JSON.stringify(body.errors)}`);
  return body.result.at(-1).results;
}

async function ordersDB() {
  const databases = await admin.get('/databases');
  return databases.find((d) => d.account === owner.account && d.name === 'pralune-orders').uuid;
}

// A shopper's browser: only the store's own address answers, so nothing leaves the machine.
async function shopperPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route((url) => url.host !== storeHost(), (route) => route.abort());
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { page, errors, close: () => context.close() };
}

// Perfume in its 100 ml size, two of them, from its product page; then the watch (one option) from
// the home page's quick add; then the cart page's checkout form.
async function placeOrder(page) {
  const home = await page.goto(`http://${storeHost()}/`);
  assert.equal(home.status(), 200);
  await page.locator('.card h3 a', { hasText: PERFUME }).click();
  // The radio itself is drawn over by its label, which is what a shopper taps.
  await page.locator('label.opt', { hasText: '100 مل' }).click();
  await page.locator('#buy .qty button[data-d="1"]').click();
  assert.equal(await page.locator('#b-qty').inputValue(), '2');
  await page.locator('#b-add').click();
  await page.locator('#toast').waitFor({ state: 'visible' });

  await page.locator('.crumbs a').first().click();
  await page.locator('.card', { hasText: WATCH }).locator('button.add').click();
  assert.equal(await page.locator('.hdr .cart-n').textContent(), '3');

  await page.locator('.cartbtn').click();
  await page.locator('#c-form').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#c-lines .line').count(), 2);
  assert.equal(await page.locator('#c-tot').textContent(), '19 900');
  const form = page.locator('#c-form');
  await form.locator('[name="name"]').fill(shopper.name);
  await form.locator('[name="phone"]').fill(shopper.phone);
  await form.locator('[name="wilaya"]').selectOption(shopper.wilaya);
  await form.locator('[name="commune"]').fill(shopper.commune);
  await form.locator('[name="address"]').fill(shopper.address);
  const [answer] = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/api/order'),
    form.locator('[type="submit"]').click(),
  ]);
  await page.locator('#c-done').waitFor({ state: 'visible' });
  return { status: answer.status(), body: await answer.json() };
}

test('a shopper orders through the published store, and the order is stored as the worker writes it', async () => {
  const { page, errors, close } = await shopperPage();
  const orderedFrom = Date.now();
  let answer;
  try {
    answer = await placeOrder(page);
    assert.equal(await page.locator('h1').textContent(), 'تم استلام طلبك');
    assert.equal(await page.locator('#d-id').textContent(), answer.body.id, "the worker's order number is shown");
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), `mcart:${store.id}`), '[]');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
  assert.equal(answer.status, 200);
  assert.equal(answer.body.ok, true);
  assert.match(answer.body.id, /^[0-9a-f]{12}$/);

  const rows = await query('SELECT * FROM orders WHERE site = ?1', [store.id]);
  assert.equal(rows.length, 1);
  const [row] = rows;
  assert.deepEqual(Object.keys(row), ORDER_COLUMNS);
  assert.ok(row.at >= orderedFrom && row.at <= Date.now(), `at ${row.at} lies within the checkout`);
  assert.match(row.order_key, /^[0-9a-f]{32}$/, 'the store script names the checkout');

  const perfume = itemNamed(PERFUME);
  const watch = itemNamed(WATCH);
  const size100 = perfume.options.find((o) => o.label === '100 مل');
  assert.deepEqual(row, {
    id: answer.body.id,
    site: store.id,
    at: row.at,
    status: 'new',
    name: shopper.name,
    phone: '0555123456',
    wilaya: 16,
    wilaya_name: 'الجزائر',
    commune: shopper.commune,
    address: shopper.address,
    qty: 3,
    product: `${PERFUME} (100 مل) + 1`,
    unit_price: 0,
    delivery: DELIVERY,
    total: 2 * 5900 + 7500 + DELIVERY,
    currency: 'دج',
    note: '',
    ip: SHOPPER_IP,
    page: storeHost(),
    items: JSON.stringify([
      { item: perfume.id, opt: size100.id, name: PERFUME, option: '100 مل', variant: 0, qty: 2, price: 5900 },
      { item: watch.id, opt: watch.options[0].id, name: WATCH, option: '', variant: 0, qty: 1, price: 7500 },
    ]),
    ip_net: SHOPPER_IP,
    order_key: row.order_key,
  });
});

// The messages the bot sent after the greeting of the chat's detection, once `count` have come.
async function announcements(count) {
  for (let tries = 0; tries < 200; tries++) {
    const sent = (await telegram.sent(BOT)).slice(1);
    if (sent.length >= count) return sent;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  return (await telegram.sent(BOT)).slice(1);
}

// A page of the published store, as the simulator serves it to the store's own host name.
const pageOf = (path) => hostRequest(sim.addresses.pages, `${PROJECT}.pages.dev`, path);

// An order posted to the published worker as the store script posts it.
async function order(item, opt, qty) {
  const { status, text } = await hostRequest(sim.addresses.pages, `${PROJECT}.pages.dev`, '/api/order', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ ...shopper, website: '', lang: 'ar', cart: [{ item, opt, qty }] }),
  });
  return { status, body: JSON.parse(text) };
}

test('the published worker announces the order in the merchant\'s chat', async () => {
  const [row] = await query('SELECT * FROM orders WHERE site = ?1', [store.id]);
  assert.ok(row, 'the order of the first test is stored');
  const [message] = await announcements(1);
  assert.equal(message.chat.id, MERCHANT_CHAT);
  assert.equal(message.from.username, 'souk_e2e_bot');
  assert.equal(message.text, [
    '🛒 طلب جديد · Souk E2E',
    `• ${PERFUME} (100 مل) × 2 = 11 800`,
    `• ${WATCH} × 1 = 7 500`,
    `👤 ${shopper.name}`,
    '📞 0555123456',
    `📍 الجزائر · ${shopper.commune}`,
    `🏠 ${shopper.address}`,
    '💰 المجموع: 19 900 دج',
  ].join('\n'));
  // The greeting of the chat's detection, then the worker's announcement with the merchant's chat.
  const sends = await telegram.requests({ path: '/bot7512345678:…/sendMessage' });
  assert.equal(sends.length, 2);
  assert.deepEqual(sends[1].body, { chat_id: String(MERCHANT_CHAT), text: message.text });
});

test('the imported products are on sale with their photos and stock limits', async () => {
  const lamp = itemNamed(LAMP);
  const rug = itemNamed(RUG);
  assert.equal(firstPublish.body.stockNote, '');
  assert.deepEqual(rug.options.map((o) => [o.label, o.stock]), [['صغيرة', 3], ['كبيرة', 2]]);
  const page = await pageOf(`/p/${lamp.id}/`);
  assert.equal(page.status, 200);
  assert.ok(page.text.includes(LAMP), 'the product page names it');
  // The photo is published as WebP at its widths, never as the stored file with its metadata.
  const widest = page.text.match(/<img id="g-img" src="([^"]+)"/)[1];
  assert.match(widest, /^\/images\/[0-9a-f]{32}-1000\.webp$/);
  const photo = await pageOf(widest);
  assert.equal(photo.status, 200);
  assert.match(photo.headers['content-type'], /^image\/webp/);
  assert.equal(photo.bytes.subarray(8, 12).toString(), 'WEBP');
  assert.equal((await pageOf(`/images/${lamp.images[0]}`)).status, 404);
});

test('a shopper\'s browser loads each picture at the width the layout shows it at', async () => {
  const lamp = itemNamed(LAMP);
  // Width of the viewport, then the picture's width the browser should choose, on the home page's
  // cards and the product page's main picture.
  const cases = [
    { viewport: { width: 390, height: 844 }, card: 360, main: 720 },
    { viewport: { width: 1280, height: 900 }, card: 360, main: 720 },
    { viewport: { width: 390, height: 844, deviceScaleFactor: 3 }, card: 720, main: 1000 },
  ];
  for (const { viewport, card, main } of cases) {
    const { deviceScaleFactor = 1, ...size } = viewport;
    const context = await browser.newContext({ viewport: size, deviceScaleFactor });
    await context.route((url) => url.host !== storeHost(), (route) => route.abort());
    const page = await context.newPage();
    try {
      const chosen = async (selector) => page.locator(selector).first().evaluate(async (img) => {
        img.loading = 'eager';
        await img.decode();
        return { src: img.currentSrc, width: img.getAttribute('width'), height: img.getAttribute('height') };
      });
      await page.goto(`http://${storeHost()}/`);
      const cardPicture = await chosen('.card .ph img');
      assert.match(cardPicture.src, new RegExp(`-${card}\\.webp$`), `card at ${size.width} px × ${deviceScaleFactor}`);
      await page.goto(`http://${storeHost()}/p/${lamp.id}/`);
      const mainPicture = await chosen('#g-img');
      assert.match(mainPicture.src, new RegExp(`-${main}\\.webp$`), `main picture at ${size.width} px × ${deviceScaleFactor}`);
      // The room is reserved before the picture arrives.
      assert.deepEqual([mainPicture.width, mainPicture.height], ['1000', '1000']);
    } finally {
      await context.close();
    }
  }
});

test('search engines find every page, and an unknown address gets the store\'s own page with status 404', async () => {
  const address = `https://${PROJECT}.pages.dev`;
  const robots = await pageOf('/robots.txt');
  assert.equal(robots.status, 200);
  assert.match(robots.text, new RegExp(`^Sitemap: ${address}/sitemap\\.xml$`, 'm'));
  const map = await pageOf('/sitemap.xml');
  assert.match(map.headers['content-type'], /xml/);
  const listed = [...map.text.matchAll(/<loc>([^<]+)<\/loc>/g)].map((m) => m[1]);
  const visible = store.items.filter((i) => !i.hidden && i.name && i.price > 0);
  assert.deepEqual(listed, [`${address}/`, `${address}/cart/`, ...visible.map((i) => `${address}/p/${i.id}/`)]);
  for (const loc of listed) assert.equal((await pageOf(new URL(loc).pathname)).status, 200, loc);

  const { page, errors, close } = await shopperPage();
  try {
    const lamp = itemNamed(LAMP);
    await page.goto(`http://${storeHost()}/p/${lamp.id}/`);
    const product = await page.evaluate(() => JSON.parse(document.querySelector('script[type="application/ld+json"]').textContent));
    assert.equal(product.name, LAMP);
    const widest = await page.getAttribute('#g-img', 'src');
    assert.deepEqual(product.image, [`${address}${widest}`]);
    assert.equal(product.offers.priceCurrency, 'DZD');
    assert.equal(product.offers.url, `${address}/p/${lamp.id}/`);

    const lost = await page.goto(`http://${storeHost()}/p/gone000001/`);
    assert.equal(lost.status(), 404);
    assert.equal(await page.textContent('h1'), 'الصفحة غير موجودة');
    assert.deepEqual(await axeFaults(page), []);
    mkdirSync(output, { recursive: true });
    await page.screenshot({ path: join(output, 'store-404.png'), fullPage: true });
    await page.click('.lost-homes a');
    await page.waitForURL(`http://${storeHost()}/`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a stock figure changed in the stock app reaches the worker with the next publish', async () => {
  const rug = itemNamed(RUG);
  const [small] = rug.options;
  assert.equal((await order(rug.id, small.id, 3)).status, 200, 'three small rugs are still there');

  const [lampProduct, rugProduct] = STOCK_PRODUCTS;
  const [smallRow, largeRow] = rugProduct.variants;
  await stock.setProducts([lampProduct, { ...rugProduct, variants: [{ ...smallRow, available: 1 }, largeRow] }]);
  const published = await shop.publish(store.id, '');
  assert.equal(published.status, 200, JSON.stringify(published.body));
  assert.equal(published.body.stockNote, '');
  assert.deepEqual(published.body.store.items.find((i) => i.id === rug.id).options.map((o) => o.stock), [1, 2]);

  const refused = await order(rug.id, small.id, 2);
  assert.deepEqual(refused, { status: 409, body: { error: `المتوفر من ${RUG} (صغيرة): 1 فقط` } });
  assert.equal((await order(rug.id, small.id, 1)).status, 200);
});
