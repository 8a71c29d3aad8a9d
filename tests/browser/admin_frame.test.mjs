// The admin page's frame: start-up with and without stores, the store picker and the remembered
// store, the checklist, the order badge, failures shown as Arabic toasts, the request form of every
// change, outside links, the help dialog and the guard against losing typed work.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, startProgram } from './program.mjs';
import { alterState, answer, lastToast, openAdmin } from './admin.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const second = sampleStore({ id: 'second000001', title: 'متجر ثان', items: [] });
const third = sampleStore({ id: 'third0000001', title: 'متجر ثالث', items: [] });

let program, browser;
before(async () => {
  program = await startProgram([sampleStore(), second, third], pictures);
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const visible = (page, selector) => page.isVisible(selector);
const pickerTexts = (page) => page.$$eval('#sitePick option', (all) => all.map((o) => o.textContent));

describe('start-up', () => {
  test('without a store the first-store screen shows alone and the window is still revealed', async () => {
    const empty = await startProgram([]);
    const { page, errors, close } = await openAdmin(browser, empty);
    try {
      assert.equal(await visible(page, '#empty'), true);
      for (const hidden of ['#main', '#sitePick', '#newSite']) assert.equal(await visible(page, hidden), false, hidden);
      assert.equal(await page.evaluate(() => window.appReadyCalls), 1);
      assert.equal(await page.title(), 'Pralune Store');
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.dir]), ['ar', 'rtl']);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await empty.stop();
    }
  });

  const remembered = [
    { spSite: undefined, opens: storeID },
    { spSite: second.id, opens: second.id },
    { spSite: 'deleted00001', opens: storeID },
  ];
  for (const c of remembered)
    test(`the remembered store ${c.spSite} opens ${c.opens}`, async () => {
      const { page, errors, close } = await openAdmin(browser, program, { spSite: c.spSite });
      try {
        assert.equal(await page.inputValue('#sitePick'), c.opens);
        assert.equal(await page.evaluate(() => localStorage.getItem('spSite')), c.opens);
        assert.deepEqual(await pickerTexts(page), ['دار لينا', 'متجر ثان', 'متجر ثالث']);
        assert.equal(await visible(page, '#t-items'), true);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

  test('the page\'s files come from the program with their types, its style sheets inside it, and its text is drawn in its own fonts', async () => {
    const files = [
      ['/', 'text/html'], ['/site.css', 'text/css'], ['/wilayas.js', 'text/javascript'],
      ['/fonts/fonts.css', 'text/css'], ['/icon.png', 'image/png'],
      ...['arabic', 'latin'].flatMap((subset) => [400, 600, 700].map((w) => [`/fonts/plex-${subset}-${w}.woff2`, 'font/woff2'])),
    ];
    for (const [path, type] of files) {
      const res = await fetch(program.origin + path, { headers: { cookie: program.cookie } });
      const bytes = Buffer.from(await res.arrayBuffer());
      assert.equal(res.status, 200, path);
      assert.ok(res.headers.get('content-type').startsWith(type), `${path}: ${res.headers.get('content-type')}`);
      if (type === 'font/woff2') assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2', path);
      if (type === 'image/png') assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
    }
    const sheets = [];
    const { page, close } = await openAdmin(browser, program, {
      prepare: (context) => context.on('request', (r) => r.resourceType() === 'stylesheet' && sheets.push(r.url())),
    });
    try {
      // Its style sheets come inside the page, so that it paints without waiting for them.
      assert.deepEqual(sheets, []);
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.bar')).backgroundColor), 'rgb(11, 61, 49)');
      await page.evaluate(() => document.fonts.ready);
      const loaded = await page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`));
      for (const weight of ['400', '600', '700']) assert.ok(loaded.includes(`"IBM Plex Sans Arabic" ${weight}`) || loaded.includes(`IBM Plex Sans Arabic ${weight}`), `${weight}: ${loaded}`);
    } finally {
      await close();
    }
  });

  test('a failed start leaves the page without screens, with the error, and still reveals the window', async () => {
    const refuse = (context) => context.route('**/api/state', (route) => route.fulfill({ status: 403, contentType: 'text/plain', body: 'forbidden\n' }));
    const { page, close } = await openAdmin(browser, program, { prepare: refuse });
    try {
      assert.equal(await lastToast(page, { error: true }), 'خطأ 403');
      assert.equal(await visible(page, '#main'), false);
      assert.equal(await visible(page, '#empty'), false);
      assert.equal(await page.evaluate(() => window.appReadyCalls), 1);
    } finally {
      await close();
    }
  });
});

describe('the store picker', () => {
  test('choosing another store loads it, keeps the tab and remembers it', async () => {
    const { page, errors, close } = await openAdmin(browser, program);
    try {
      await page.click('#tabs [data-t="store"]');
      await page.selectOption('#sitePick', third.id);
      await page.waitForFunction(() => document.querySelector('#storeForm [name=title]').value === 'متجر ثالث');
      assert.equal(await visible(page, '#t-store'), true);
      assert.equal(await page.evaluate(() => localStorage.getItem('spSite')), third.id);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('new orders show beside the store\'s title and on the orders tab; none shows nothing', async () => {
    const prepare = async (context) => {
      await alterState(context, (state) => ({ ...state, cloudflare: { accountId: 'a'.repeat(32), accountName: 'Test' } }));
      await context.route('**/api/orders/new', (route) => route.fulfill({ json: { [storeID]: 3, [second.id]: 0 } }));
    };
    const { page, close } = await openAdmin(browser, program, { spSite: second.id, prepare });
    try {
      await page.waitForFunction(() => document.querySelector('#sitePick option').textContent.endsWith('(3)'));
      assert.deepEqual(await pickerTexts(page), ['دار لينا (3)', 'متجر ثان', 'متجر ثالث']);
      assert.equal(await visible(page, '#ordBadge'), false);
      await page.selectOption('#sitePick', storeID);
      await page.locator('#ordBadge').waitFor();
      assert.equal(await page.textContent('#ordBadge'), '3');
    } finally {
      await close();
    }
  });
});

describe('the checklist', () => {
  const photo = 'shirt00000.jpg';
  const item = (extra) => ({ id: 'item0001', name: 'قميص', price: 1000, images: [], options: [{ id: 'opt001', label: '' }], ...extra });
  const cases = [
    { name: 'a fresh store', account: false, items: [], publishedAt: 0, open: ['اربط حساب Cloudflare المجاني', 'أضف منتجًا واحدًا على الأقل بسعره', 'أضف صور المنتجات', 'انشر المتجر'] },
    { name: 'a hidden item with a photo', account: false, items: [item({ hidden: true, images: [photo] })], publishedAt: 0, open: ['اربط حساب Cloudflare المجاني', 'أضف منتجًا واحدًا على الأقل بسعره', 'انشر المتجر'] },
    { name: 'an item without a price', account: true, items: [item({ price: 0 })], publishedAt: 5, open: ['أضف منتجًا واحدًا على الأقل بسعره', 'أضف صور المنتجات'] },
    { name: 'everything done', account: true, items: [item({ images: [photo] })], publishedAt: 5, open: [] },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const site = sampleStore({ id: 'check0000001', items: c.items, publishedAt: c.publishedAt });
      const own = await startProgram([site], { [site.id]: { [photo]: 'shirt.jpg' } });
      let account = c.account;
      const prepare = async (context) => {
        await alterState(context, (state) => ({ ...state, cloudflare: account ? { accountId: 'a'.repeat(32), accountName: '' } : null }));
        await context.route('**/api/orders/new', (route) => route.fulfill({ json: {} }));
        await context.route('**/api/update/check', (route) => route.fulfill({ json: { update: null } }));
      };
      const { page, errors, close } = await openAdmin(browser, own, { prepare });
      try {
        const open = await page.$$eval('#checklist li:not(.done)', (all) => all.map((li) => li.textContent));
        assert.deepEqual(open, c.open);
        assert.equal(await visible(page, '#onboard'), c.open.length > 0);
        if (c.open.length) {
          // An open step leads to its tab.
          const to = await page.getAttribute('#checklist li:not(.done) a', 'data-tab');
          await page.click('#checklist li:not(.done) a');
          assert.equal(await visible(page, `#t-${to}`), true);
        } else {
          // A disconnected account brings the checklist back at the next state refresh.
          account = false;
          await page.click('#tabs [data-t="settings"]');
          await page.click('#checkUpd');
          await page.locator('#onboard').waitFor();
          assert.deepEqual(await page.$$eval('#checklist li:not(.done)', (all) => all.map((li) => li.textContent)), ['اربط حساب Cloudflare المجاني']);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await own.stop();
      }
    });
});

describe('requests and failures', () => {
  test('every change is a JSON POST, also with an empty body', async () => {
    const { page, errors, close } = await openAdmin(browser, program);
    const posts = [];
    page.on('request', (r) => {
      if (r.method() !== 'GET') posts.push([r.url().replace(program.origin, ''), r.headers()['content-type'], r.postData()]);
    });
    try {
      await page.click('#tabs [data-t="design"]');
      await page.click('#themes [data-theme="noir"]');
      await page.locator('#themes .on[data-theme="noir"]').waitFor();
      await page.click('#tabs [data-t="settings"]');
      await page.route('**/api/update/check', (route) => route.fulfill({ json: { update: null } }));
      await page.click('#checkUpd');
      await page.locator('#updMsg.ok').waitFor();
      assert.deepEqual(posts, [
        [`/api/sites/${storeID}/theme`, 'application/json', '{"theme":"noir"}'],
        ['/api/update/check', 'application/json', '{}'],
      ]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  const failures = [
    { name: 'an error answer with its message', reply: { status: 400, json: { error: 'تصميم غير معروف' } }, toast: 'تصميم غير معروف' },
    { name: 'status 500 without a message', reply: { status: 500, contentType: 'text/plain', body: 'oops' }, toast: 'خطأ 500' },
    { name: 'the guard\'s plain refusal', reply: { status: 403, contentType: 'text/plain', body: 'forbidden\n' }, toast: 'خطأ 403' },
    { name: 'a program that cannot be reached', reply: null, toast: 'تعذّر الاتصال بالبرنامج. تأكد أنه يعمل ثم أعد المحاولة.' },
  ];
  for (const f of failures)
    test(`${f.name} shows as an error toast and changes nothing`, async () => {
      const { page, errors, close } = await openAdmin(browser, program);
      try {
        await page.route('**/theme', (route) => (f.reply ? route.fulfill(f.reply) : route.abort()));
        await page.click('#tabs [data-t="design"]');
        await page.click('#themes [data-theme="market"]');
        assert.equal(await lastToast(page, { error: true }), f.toast);
        assert.equal(await page.getAttribute('#themes [data-theme="market"]', 'aria-pressed'), 'false');
        assert.equal(await page.isDisabled('#themes [data-theme="market"]'), false);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
});

describe('outside links and help', () => {
  test('an outside link goes to the program, never into the window', async () => {
    const { page, errors, close } = await openAdmin(browser, program);
    try {
      const asked = [];
      await page.route('**/api/external', (route) => {
        asked.push(route.request().postDataJSON());
        route.fulfill({ json: { ok: true } });
      });
      await page.click('#helpBtn');
      await page.click('#help a[href^="https://"]');
      await page.waitForTimeout(200);
      assert.deepEqual(asked, [{ url: 'https://t.me/BotFather' }]);
      assert.equal(page.url(), `${program.origin}/`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('with the window\'s binding the link goes to the binding alone', async () => {
    const { page, close } = await openAdmin(browser, program);
    try {
      let external = 0;
      await page.route('**/api/external', (route) => {
        external += 1;
        route.fulfill({ json: { ok: true } });
      });
      await page.evaluate(() => {
        window.opened = [];
        window.openExternal = (url) => window.opened.push(url);
      });
      await page.click('#helpBtn');
      await page.click('#help a[href^="https://"]');
      assert.deepEqual(await page.evaluate(() => window.opened), ['https://t.me/BotFather']);
      assert.equal(external, 0);
    } finally {
      await close();
    }
  });

  test('the help dialog opens from the header and closes with its button and with Escape', async () => {
    const { page, close } = await openAdmin(browser, program);
    try {
      await page.click('#helpBtn');
      assert.equal(await visible(page, '#help'), true);
      await page.keyboard.press('Escape');
      assert.equal(await visible(page, '#help'), false);
      await page.click('#helpBtn');
      await page.click('#help button:has-text("إغلاق")');
      assert.equal(await visible(page, '#help'), false);
    } finally {
      await close();
    }
  });
});

describe('typed work is never dropped silently', () => {
  test('switching store with unsaved store information asks first', async () => {
    const { page, errors, close } = await openAdmin(browser, program);
    try {
      await page.click('#tabs [data-t="store"]');
      await page.fill('#storeForm [name=tagline]', 'جملة لم تُحفظ');
      assert.equal(await page.textContent('#storeState'), 'تغييرات غير محفوظة');
      await page.selectOption('#sitePick', second.id);
      await answer(page, false);
      assert.equal(await page.inputValue('#sitePick'), storeID);
      assert.equal(await page.inputValue('#storeForm [name=tagline]'), 'جملة لم تُحفظ');
      await page.selectOption('#sitePick', second.id);
      await answer(page, true);
      await page.waitForFunction(() => document.querySelector('#storeForm [name=title]').value === 'متجر ثان');
      assert.equal(await page.textContent('#storeState'), '');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
