// The whole road of an order: the program connects a Cloudflare account (the simulator), publishes
// the sample store with its order worker, a shopper orders through the published pages in Chromium,
// and the order is read back from the account's D1 database as the worker wrote it.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { rmSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';
import { openBrowser } from '../browser/program.mjs';
import { startShop } from '../cloudflare/harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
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

let simState, sim, admin, shop, owner, store, browser;

before(async () => {
  simState = tempDir('pralune-e2e-sim-');
  sim = await startStandIn(resolve(root, 'tools/cloudflare-sim/main.mjs'), ['--state', simState]);
  admin = adminClient(sim.addresses.admin);
  owner = { account: randomBytes(16).toString('hex'), token: `e2e-${randomBytes(24).toString('hex')}` };
  await admin.post('/accounts', { id: owner.account, name: 'Souk E2E' });
  await admin.post('/tokens', { token: owner.token, label: 'e2e', accounts: [owner.account], pages: true, d1: true });
  // Workers see this as the shopper's address, as Cloudflare reports it in cf-connecting-ip.
  await admin.put('/settings', { clientIp: SHOPPER_IP });

  shop = await startShop({ api: sim.addresses.api });
  const connected = await shop.connect(owner.token);
  assert.equal(connected.status, 200, JSON.stringify(connected.body));
  store = await shop.createStore('Souk E2E');
  const { items, deployments, ...settings } = store;
  const saved = await shop.post(`/api/sites/${store.id}/settings`, { ...settings, deliveryMode: 'flat', deliveryFee: DELIVERY });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const published = await shop.publish(store.id, PROJECT);
  assert.equal(published.status, 200, JSON.stringify(published.body));
  assert.equal(published.body.store.url, `https://${PROJECT}.pages.dev`);

  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await shop?.stop();
  await sim?.stop();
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
