// The merchant's first day, from the admin page only: the real program on an X display (Xvfb) with
// the Cloudflare simulator, the Telegram fake and the stock app fake. The account is connected by
// the wizard's clipboard watch, the bot is linked, products come from the stock app, the store is
// published, a shopper orders twice in the published store, and the merchant handles and exports
// the orders. Then the failures the merchant can meet, each with its sentence, and orders full of
// markup and script, which the orders screen shows as text.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { tempDir } from '../../tools/lib/testing.mjs';
import { answer, axeFaults, lastToast, leftovers, openAdmin } from '../browser/admin.mjs';
import { openBrowser } from '../browser/program.mjs';
import { copy, missingTools, startDisplay } from '../cloudflare/display.mjs';
import { hostRequest, newAccountID, startShop, startSim } from '../cloudflare/harness.mjs';
import { botToken, samplePhoto, startStock, startTelegram } from '../integrations/fakes.mjs';

const output = join(dirname(fileURLToPath(import.meta.url)), '../browser/output');
const PROJECT = 'souk-day';
const BOT = botToken(7512345679);
const CHAT = 5550009;
const LAMP = 'مصباح مكتب';
const VASE = 'مزهرية فخار';
const STOCK_PRODUCTS = [
  { id: 41, name: LAMP, category: 'ديكور', photo: 'lamp', variants: [{ id: 411, price: 3200, available: 5 }] },
  { id: 42, name: VASE, category: 'ديكور', variants: [{ id: 421, price: 1500, available: 4 }] },
  { id: 43, name: 'سجادة صلاة', category: 'ديكور', variants: [{ id: 431, price: 2500, available: 0 }] },
];
const SHOPPERS = [
  { name: 'أمينة بن علي', phone: '0555 12 34 56', wilaya: '16', commune: 'باب الزوار', address: 'حي 5 جويلية' },
  { name: 'كريم حداد', phone: '0661 98 76 54', wilaya: '31', commune: 'السانية', address: 'شارع العربي بن مهيدي' },
];
const BAD_TOKEN = 'مفتاح Cloudflare غير صحيح. انسخه مرة أخرى كاملًا.';
const NO_PAGES = 'المفتاح لا يملك صلاحية «Cloudflare Pages: Edit». أنشئه من جديد كما في الشرح.';
const NO_CONNECTION = 'تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (';
const STOCK_CLOSED = 'افتح برنامج برلون مخزون على هذا الجهاز ثم حاول مجددًا';
const BAD_BOT = 'مفتاح البوت غير صحيح. انسخه من جديد من @BotFather.';

let x, sim, telegram, stock, home, shop, browser, admin, owner;

before(async () => {
  if (missingTools.length) return;
  mkdirSync(output, { recursive: true });
  x = await startDisplay();
  sim = await startSim();
  [telegram, stock] = await Promise.all([startTelegram(), startStock()]);
  // A key of the length Cloudflare gives, which the clipboard watch takes for one.
  const account = newAccountID();
  owner = { account, token: `tok_${newAccountID()}${newAccountID()}` };
  await sim.addAccount(account, 'Souk Day');
  await sim.defineToken({ token: owner.token, label: 'day', accounts: [account], pages: true, d1: true });
  await telegram.defineBot(BOT, 'souk_day_bot');
  await stock.setStore('مخزن السوق');
  await stock.setProducts(STOCK_PRODUCTS);
  await stock.putPhoto('lamp', samplePhoto('headphones.jpg'));
  await sim.admin.put('/settings', { telegram: telegram.base });
  // The exported file goes to the documents folder of this home; no file manager is found to show it.
  home = tempDir('pralune-day-home-');
  shop = await startShop(sim, {
    PRALUNEPAGES_TELEGRAM: telegram.base, PRALUNEPAGES_STOCK_DATA: stock.dataDir, DISPLAY: x.display, NO_AT_BRIDGE: '1',
    HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DATA_DIRS: join(home, 'no-data'),
  });
  browser = await openBrowser();
  // The window's binding stands in for the user's browser: the page hands it the outside addresses.
  const prepare = (context) => context.addInitScript(() => {
    window.__xss = (n) => (top.__xssCalls ??= []).push(n);
    window.opened = [];
    window.openExternal = (url) => window.opened.push(url);
  });
  admin = await openAdmin(browser, shop.program, { prepare });
  admin.page.setDefaultTimeout(20000);
});

after(async () => {
  await admin?.close();
  await browser?.close();
  await shop?.stop();
  await Promise.all([sim?.stop(), telegram?.stop(), stock?.stop()]);
  x?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

const skip = missingTools.length ? `not installed: ${missingTools.join(', ')}` : false;
const storeHost = () => `${PROJECT}.pages.dev.localhost:${new URL(sim.pages).port}`;

// Screenshots at both sizes of what is on screen, and the accessibility faults of each.
async function look(page, name) {
  const faults = [...await axeFaults(page), ...(await leftovers(page)).map((w) => `on screen: ${w}`)];
  for (const [width, height] of [[900, 700], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(output, `admin-${name}-${width}x${height}.png`) });
  }
  assert.deepEqual(faults, [], `${name}: ${faults.join('; ')}`);
}

// A shopper orders one lamp through the published store's cart page.
async function orderInStore(shopper) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route((url) => url.host !== storeHost(), (route) => route.abort());
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(`http://${storeHost()}/`);
    await page.locator('.card', { hasText: LAMP }).locator('button.add').click();
    await page.locator('.cartbtn').click();
    const form = page.locator('#c-form');
    await form.waitFor({ state: 'visible' });
    await form.locator('[name="name"]').fill(shopper.name);
    await form.locator('[name="phone"]').fill(shopper.phone);
    await form.locator('[name="wilaya"]').selectOption(shopper.wilaya);
    await form.locator('[name="commune"]').fill(shopper.commune);
    await form.locator('[name="address"]').fill(shopper.address);
    await form.locator('[type="submit"]').click();
    await page.locator('#c-done').waitFor({ state: 'visible' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

// The toast that `action` brings up; the toasts of earlier steps are cleared first.
async function toastOf(page, action, error = false) {
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
  await action();
  return lastToast(page, { error });
}

const ordersShown = (page) => page.$$eval('#ordBody tr[data-oid]', (rows) => rows.map((r) => r.cells[1].textContent));
const storeId = (page) => page.$eval('#sitePick', (s) => s.value);

describe('the first day', { skip }, () => {
  test('connect, link, import, publish, take two orders, handle them and export them', async () => {
    const { page, errors } = admin;

    // A new store without sample products.
    await page.fill('#firstForm [name=title]', 'سوق اليوم');
    await page.uncheck('#firstForm [name=samples]');
    await page.click('#firstForm button');
    await page.locator('#main').waitFor();

    // The wizard: the token page opens with its permissions chosen, and the program watches the
    // clipboard. A copied key that fails says so; the right key connects the account.
    await page.click('#tabs [data-t="settings"]');
    await look(page, 'settings-wizard');
    await page.click('#cfOpen');
    const [opened] = await page.evaluate(() => window.opened);
    const tokenPage = new URL(opened);
    assert.equal(tokenPage.origin + tokenPage.pathname, 'https://dash.cloudflare.com/profile/api-tokens');
    assert.deepEqual([...tokenPage.searchParams.keys()], ['permissionGroupKeys', 'accountId', 'zoneId', 'name']);
    assert.deepEqual(JSON.parse(tokenPage.searchParams.get('permissionGroupKeys')),
      [{ key: 'page', type: 'edit' }, { key: 'd1', type: 'edit' }, { key: 'account_settings', type: 'read' }]);
    assert.equal(tokenPage.searchParams.get('name'), 'Pralune Store');
    assert.ok(await page.isVisible('#cfWait'), 'the waiting box shows');
    assert.ok(await page.$eval('#cfS2', (s) => s.classList.contains('done')));
    // The watch asks only while the page is in view and the wizard on screen.
    const polls = [];
    const poll = (r) => new URL(r.url()).pathname === '/api/keys/cloudflare/clipboard' && polls.push(r);
    page.on('request', poll);
    const pageHidden = (hidden) => page.evaluate((value) => {
      Object.defineProperty(document, 'hidden', { value, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    for (const [away, back] of [[() => pageHidden(true), () => pageHidden(false)],
      [() => page.click('#tabs [data-t="items"]'), () => page.click('#tabs [data-t="settings"]')]]) {
      await away();
      polls.length = 0;
      await page.waitForTimeout(2500);
      assert.equal(polls.length, 0);
      await back();
      assert.ok(await page.isVisible('#cfWait'));
    }
    page.off('request', poll);
    copy(x.display, `tok_${'x'.repeat(44)}`);
    await page.locator('#cfClipErr', { hasText: BAD_TOKEN }).waitFor();
    assert.equal(await page.textContent('#cfClipErr'), `المفتاح المنسوخ لم ينجح: ${BAD_TOKEN}`);
    await look(page, 'settings-waiting');
    assert.equal(await toastOf(page, () => copy(x.display, owner.token)), '✓ تم ربط Cloudflare');
    assert.equal(await page.textContent('#cfState'), '✓ مرتبط: Souk Day');
    assert.ok(await page.isHidden('#cfSteps'));
    assert.equal(await page.evaluate(() => document.querySelector('#cfWait').hidden), true, 'the watch has stopped');

    // The bot: its key, then the chat the merchant opened with it.
    await page.fill('#tgForm [name=token]', BOT);
    assert.equal(await toastOf(page, () => page.click('#tgForm button:not([type])')), 'البوت جاهز. افتحه في Telegram واضغط Start');
    assert.match(await page.textContent('#tgState'), /@souk_day_bot/);
    await telegram.write(BOT, { id: CHAT, type: 'private', first_name: 'Amina' });
    assert.equal(await toastOf(page, () => page.click('#tgDetect')), 'تم الربط. أرسلنا رسالة تجربة إلى Telegram');
    assert.match(await page.textContent('#tgState'), /✓ يرسل إلى Amina عبر @souk_day_bot/);
    await look(page, 'settings-connected');

    // Products from the stock app: the sold-out one is left out of the list until asked for.
    await page.click('#tabs [data-t="items"]');
    assert.ok(await page.isHidden('#stockRefresh'), 'nothing is linked yet');
    await page.click('#stockImport');
    await page.locator('#stkList label').first().waitFor();
    assert.match(await page.textContent('#stockBody p'), /^مخزن السوق · 3 منتج/);
    assert.equal(await page.locator('#stkList label').count(), 2);
    await page.fill('#stkQ', 'زهرية');
    assert.equal(await page.locator('#stkList label').count(), 1);
    await page.fill('#stkQ', '');
    await page.click('#stkAll');
    assert.equal(await page.textContent('#stkN'), '2 محدد');
    await look(page, 'stock-import');
    assert.equal(await toastOf(page, () => page.click('#stkGo')), 'أُضيف 2 منتج');
    assert.ok(await page.isVisible('#stockRefresh'));
    assert.equal(await toastOf(page, () => page.click('#stockRefresh')), 'تم التحديث من المخزن. انشر ليراه الزبائن');
    assert.match(await page.textContent('#stockSynced'), /^آخر تحديث من المخزن: /);

    // The first publish with the link name; afterwards the name field is gone for good.
    await page.click('#tabs [data-t="publish"]');
    assert.equal(await page.textContent('#pubState'), '2 منتج سيظهر في المتجر.');
    assert.equal(await page.textContent('#pubLive'), 'لم يُنشر بعد.');
    await page.fill('#projName', PROJECT);
    assert.equal(await toastOf(page, () => page.click('#pubGo')), 'تم النشر 🎉');
    assert.equal(await page.textContent('#pubLive a.url'), `https://${PROJECT}.pages.dev`);
    assert.ok(await page.isHidden('#projWrap'));
    assert.equal(await page.textContent('#pubState'), '✓ المنشور مطابق لآخر التغييرات.');
    assert.equal(await page.locator('#deps > div').count(), 1);
    await look(page, 'publish');

    // Two orders in the published store, from a shopper's browser.
    for (const shopper of SHOPPERS) await orderInStore(shopper);

    await page.click('#tabs [data-t="orders"]');
    await page.locator('#ordBody tr[data-oid]').nth(1).waitFor();
    assert.equal(await page.textContent('#ordBadge'), '2');
    assert.match(await page.$eval('#sitePick option:checked', (o) => o.textContent), /\(2\)$/);
    assert.equal(await page.textContent('#ordCount'), '2 طلب');
    assert.deepEqual(await ordersShown(page), [SHOPPERS[1].name, SHOPPERS[0].name], 'newest first');
    assert.equal(await page.getAttribute('#ordBody tr:nth-child(2) a[href^="tel:"]', 'href'), 'tel:0555123456');
    await look(page, 'orders');

    // Confirm the first order and write a note on the second.
    const first = page.locator('#ordBody tr', { hasText: SHOPPERS[0].name });
    await first.locator('select[data-status]').selectOption('confirmed');
    await page.locator('#ordBadge', { hasText: '1' }).waitFor();
    const second = page.locator('#ordBody tr', { hasText: SHOPPERS[1].name });
    await second.locator('input[data-note]').fill('اتصل قبل التوصيل');
    assert.equal(await toastOf(page, () => second.locator('input[data-note]').blur()), 'حُفظت الملاحظة');
    await page.selectOption('#ordFilter', 'confirmed');
    assert.deepEqual(await ordersShown(page), [SHOPPERS[0].name]);
    // Back to new under the filter: the order leaves the list and counts as new again.
    await page.locator('#ordBody select[data-status]').selectOption('new');
    await page.locator('#ordBadge', { hasText: '2' }).waitFor();
    assert.equal(await page.textContent('#ordBody'), 'لا توجد طلبات.');
    await page.selectOption('#ordFilter', 'new');
    await page.locator('#ordBody tr', { hasText: SHOPPERS[0].name }).locator('select[data-status]').selectOption('confirmed');
    await page.locator('#ordBadge', { hasText: '1' }).waitFor();
    await page.selectOption('#ordFilter', 'new');
    assert.deepEqual(await ordersShown(page), [SHOPPERS[1].name]);
    assert.equal(await page.textContent('#ordCount'), '1 طلب');
    await page.selectOption('#ordFilter', '');
    // Read anew: the changes are the account's, not the page's.
    await page.click('#ordRefresh');
    await page.locator('#ordBody tr[data-oid]').nth(1).waitFor();
    assert.equal(await page.inputValue('#ordBody tr:first-child input[data-note]'), 'اتصل قبل التوصيل');
    assert.equal(await page.inputValue('#ordBody tr:nth-child(2) select[data-status]'), 'confirmed');

    // The export, read back from the documents folder.
    assert.equal(await toastOf(page, () => page.click('#ordCsv')), 'حُفظ الملف في مجلد المستندات');
    const documents = join(home, 'Documents', 'Pralune Vezed');
    const [file] = readdirSync(documents).filter((f) => f.endsWith('.csv'));
    const csv = readFileSync(join(documents, file), 'utf8');
    for (const text of [SHOPPERS[0].name, SHOPPERS[1].name, 'اتصل قبل التوصيل', 'مؤكد', LAMP]) assert.ok(csv.includes(text), `the file holds ${text}`);
    assert.equal(csv.trim().split('\n').length, 3, 'a heading and two orders');
    assert.deepEqual(errors, []);
  });

  test('orders full of markup and script show as text on the orders screen and in the picker', async () => {
    const { page, errors } = admin;
    const id = await storeId(page);
    const payloads = [
      '<img src=x onerror="window.__xss(1)">', '"><svg onload="window.__xss(2)">', "'><script>window.__xss(3)</script>",
      '</td></tr><img src=x onerror="window.__xss(4)">',
    ];
    const all = payloads.join(' ');
    const lamp = (await shop.store(id)).items.find((i) => i.name === LAMP);
    const posted = await hostRequest(sim.pages, `${PROJECT}.pages.dev`, '/api/order', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ name: all, phone: '0555123456', wilaya: '16', commune: all, address: all, website: '', lang: 'ar',
        cart: [{ item: lamp.id, opt: lamp.options[0].id, qty: 1 }] }),
    });
    assert.equal(posted.status, 200, posted.text);
    // Rows no worker writes, as an older table or a hand in the dashboard may hold them.
    const db = (await sim.databases()).find((d) => d.account === owner.account).uuid;
    const insert = 'INSERT INTO orders (id, site, at, status, name, phone, wilaya, wilaya_name, commune, address, qty, product, total, currency, note, items) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 16, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)';
    await sim.query(owner, db, insert, ['old000000001', id, 1, 'delivered', 'Nadia', 'javascript:window.__xss(5)', all, all, '', 2, 'Scarf', 3000, all, all, '']);
    await sim.query(owner, db, insert, ['old000000002', id, 2, 'new', 'Yacine', '0555"onclick="window.__xss(6)', 'الجزائر', 'x', '', 1, all, 100, 'دج', '',
      JSON.stringify([{ name: all, option: payloads[1], qty: 3 }])]);

    await page.click('#ordRefresh');
    await page.locator('#ordBody tr[data-oid]').nth(4).waitFor();
    assert.match(await page.$eval('#sitePick option:checked', (o) => o.textContent), /\(3\)$/);
    const seen = await page.evaluate(() => ({
      calls: top.__xssCalls ?? [],
      elements: document.querySelectorAll('#ordBody :is([onerror], [onload], [onclick], svg, img, script), #sitePick *:not(option)').length,
      links: [...document.querySelectorAll('#ordBody a')].map((a) => a.getAttribute('href')),
    }));
    assert.deepEqual(seen, { calls: [], elements: 0, links: ['tel:0555123456', 'tel:0661987654', 'tel:0555123456'] });
    const row = (oid) => page.locator(`#ordBody tr[data-oid="${oid}"]`);
    assert.equal(await row('old000000001').locator('td.lines').textContent(), 'Scarf × 2');
    assert.equal(await row('old000000001').locator('td').nth(2).textContent(), 'javascript:window.__xss(5)');
    assert.equal(await row('old000000002').locator('td.lines').textContent(), `${all} (${payloads[1]}) × 3`);
    assert.equal(await row('old000000001').locator('input[data-note]').inputValue(), all);
    await look(page, 'orders-hostile');
    assert.deepEqual(errors, []);
  });
});

describe('what the merchant reads when something fails', { skip }, () => {
  let other, page, close;
  before(async () => {
    other = await startShop(sim, { PRALUNEPAGES_TELEGRAM: telegram.base, PRALUNEPAGES_STOCK_DATA: stock.dataDir });
    await other.createStore('متجر الأعطال', true);
    ({ page, close } = await openAdmin(browser, other.program));
    page.setDefaultTimeout(20000);
  });
  after(async () => {
    await close?.();
    await other?.stop();
    await stock.setApp({ open: true });
    await sim.disarm();
  });

  test('a wrong key, a key without the Pages permission, then the right key typed by hand', async () => {
    const noPages = await sim.accountWithToken({ name: 'Sans Pages', pages: false });
    await page.click('#tabs [data-t="settings"]');
    await page.click('#cfManual summary');
    // A pasted text is sent by itself once it is as long as a key: 40 characters.
    const sent = [];
    const watch = (r) => new URL(r.url()).pathname === '/api/keys/cloudflare' && sent.push(r.postDataJSON().token);
    page.on('request', watch);
    const paste = (text) => page.$eval('#cfForm [name=token]', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('paste'));
    }, text);
    await paste(` ${'y'.repeat(39)} `);
    await page.waitForTimeout(300);
    assert.deepEqual(sent, []);
    assert.equal(await toastOf(page, () => paste(`tok_${'y'.repeat(36)}`), true), BAD_TOKEN);
    assert.deepEqual(sent, [`tok_${'y'.repeat(36)}`]);
    page.off('request', watch);
    await page.fill('#cfForm [name=token]', noPages.token);
    assert.equal(await toastOf(page, () => page.click('#cfForm button'), true), NO_PAGES);
    await look(page, 'settings-manual');
    await page.fill('#cfForm [name=token]', owner.token);
    assert.equal(await toastOf(page, () => page.click('#cfForm button')), 'تم ربط Cloudflare');
    assert.equal(await page.inputValue('#cfForm [name=token]'), '');
  });

  test('Telegram refuses the bot key', async () => {
    await page.fill('#tgForm [name=token]', botToken(7000000001));
    assert.equal(await toastOf(page, () => page.click('#tgForm button:not([type])'), true), BAD_BOT);
    assert.equal(await page.textContent('#tgState'), 'غير مفعّل');
  });

  test('the stock app is closed', async () => {
    await stock.setApp({ open: false });
    await page.click('#tabs [data-t="items"]');
    await page.click('#stockImport');
    await page.locator('#stockRetry').waitFor();
    assert.equal(await page.textContent('#stockBody p.warn'), STOCK_CLOSED);
    await look(page, 'stock-closed');
    await stock.setApp({ open: true });
    await page.click('#stockRetry');
    await page.locator('#stkList label').first().waitFor();
    await page.click('#stockDlg .dhead button');
  });

  test('a store still showing its sample products, and Cloudflare dropping the upload', async () => {
    await page.click('#tabs [data-t="publish"]');
    await page.fill('#projName', 'souk-fault');
    const question = page.locator('#askText');
    await page.click('#pubGo');
    assert.match(await question.textContent(), /^في متجرك 8 منتجات تجريبية ظاهرة/);
    await answer(page, false);
    assert.ok(await page.isVisible('#t-items'), 'the merchant is led to the items');
    await page.click('#tabs [data-t="publish"]');
    await sim.arm({ method: 'POST', path: '*/pages/projects/souk-fault/deployments', drop: true });
    const message = await toastOf(page, async () => {
      await page.click('#pubGo');
      await answer(page, true);
    }, true);
    assert.ok(message.startsWith(NO_CONNECTION), message);
    assert.equal(await page.textContent('#pubLive'), 'لم يُنشر بعد.');
  });

  test('without an account the orders screen asks for one and sends nothing', async () => {
    await page.click('#tabs [data-t="settings"]');
    await page.click('#cfDel');
    await answer(page, true);
    await page.locator('#cfSteps:not([hidden])').waitFor();
    const asked = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await page.click('#tabs [data-t="orders"]');
    assert.equal(await page.textContent('#ordBody'), 'اربط حساب Cloudflare لترى الطلبات.');
    assert.deepEqual(asked.filter((p) => p.includes('/orders')), []);
    await page.click('#tabs [data-t="publish"]');
    assert.equal(await toastOf(page, () => page.click('#pubGo'), true), 'اربط حساب Cloudflare أولاً');
    assert.ok(await page.isVisible('#t-settings'));
  });
});
