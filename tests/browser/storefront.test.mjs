// Store previews in Chromium: the structure the store script relies on, in every language and
// theme, at phone and desktop widths, and merchant text that carries markup staying text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, sessionContext, startProgram } from './program.mjs';
import { hostileStore, pictures, sampleStore, storeID } from './sample-store.mjs';

const themes = ['classic', 'noir', 'market', 'soft', 'minimal'];
let program, browser;

before(async () => {
  const sites = themes.map((theme, i) => sampleStore({ id: i ? `${theme}`.padEnd(12, '0') : storeID, theme }));
  sites.push(hostileStore());
  const pics = {};
  for (const s of sites) pics[s.id] = pictures[storeID];
  program = await startProgram(sites, pics);
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

// One browser context (with the program's session) per screen width.
const contexts = new Map();
async function open(path, width = 1280) {
  if (!contexts.has(width)) contexts.set(width, await sessionContext(browser, program, width));
  const page = await contexts.get(width).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const answer = await page.goto(program.origin + path);
  return { page, answer, errors, close: () => page.close() };
}

const prefix = { ar: '', fr: 'fr/', en: 'en/' };

describe('home page', () => {
  for (const [lang, dir] of [['ar', 'rtl'], ['fr', 'ltr'], ['en', 'ltr']]) {
    test(`in ${lang}`, async () => {
      const { page, answer, close } = await open(`/preview/${storeID}/${prefix[lang]}`);
      try {
        assert.equal(answer.status(), 200);
        assert.equal(answer.headers()['cache-control'], 'no-store');
        assert.equal(await page.getAttribute('html', 'lang'), lang);
        assert.equal(await page.getAttribute('html', 'dir'), dir);
        const body = await page.evaluate(() => ({ ...document.body.dataset, cls: document.body.className }));
        assert.deepEqual(body, {
          cls: 't-classic pg-home', store: storeID, base: `/preview/${storeID}/${prefix[lang]}`,
          currency: lang === 'ar' ? 'دج' : 'DA', fee: '400', lang, langs: 'ar,fr,en', preview: '1',
        });
        assert.equal(await page.locator('.langs a').count(), 3);
        assert.equal(await page.getAttribute('.langs a.on', 'data-l'), lang);
        assert.equal(await page.getAttribute('.langs a.on', 'aria-current'), 'true');
        assert.equal(await page.locator('.cartbtn .cart-n[hidden]').count(), 1);
        assert.equal(await page.locator('#grid > article.card').count(), 8, 'hidden item left out');
        assert.equal(await page.locator('.cats .cat').count(), 7);
        assert.equal(await page.locator('.cat.on').getAttribute('data-cat'), '');
        // perfume: sold out, no action; bag: one option, quick add; shirt: options, a link.
        const perfume = page.locator('article.card.is-out');
        assert.equal(await perfume.count(), 1);
        assert.equal(await perfume.locator('.badge.out').count(), 1);
        assert.equal(await perfume.locator('.add').count(), 0);
        assert.equal(await page.getAttribute(`button.add[data-item="bag00001"]`, 'data-opt'), 'bag0o1');
        assert.equal(await page.locator(`a.add[href$="p/shirt001/"]`).count(), 1);
        assert.equal(await page.locator('.badge.off bdi').first().textContent(), '-20%');
        assert.equal(await page.locator('#none[hidden]').count(), 1);
        assert.equal(await page.locator('section.trust .trust-in > div').count(), 3);
        assert.equal(await page.locator('section.about.wrap ul li').count(), 2);
        assert.equal(await page.locator('.ftr-links a').count(), 4);
        assert.equal(await page.getAttribute('.ftr-links a[dir=ltr]', 'href'), 'tel:0550123456');
        assert.equal(await page.locator('link[rel=canonical], link[rel=alternate]').count(), 0, 'none in the preview');
        assert.equal(await page.getAttribute('script#i18n', 'type'), 'application/json');
        const texts = JSON.parse(await page.locator('script#i18n').textContent());
        assert.equal(Object.keys(texts).length, 16);
      } finally {
        await close();
      }
    });
  }
});

describe('product page', () => {
  test('with options, one sold out and one nearly', async () => {
    const { page, close } = await open(`/preview/${storeID}/fr/p/shirt001/`);
    try {
      assert.equal(await page.getAttribute('#buy', 'data-item'), 'shirt001');
      assert.equal(await page.locator('h1').textContent(), 'Chemise en coton classique');
      const opts = await page.$$eval('.opts input[name=opt]', (all) =>
        all.map((i) => [i.value, i.dataset.price, i.dataset.max, i.disabled]));
      assert.deepEqual(opts, [['shs001', '2800', '-1', true], ['shm001', '2800', '3', false], ['shl001', '3000', '12', false]]);
      assert.equal(await page.locator('label.opt.out').count(), 1);
      assert.equal(await page.locator('#b-price').textContent(), '2 800');
      assert.equal(await page.locator('.price s').count(), 1);
      assert.equal(await page.locator('.g-th').count(), 2);
      assert.equal(await page.locator('.g-th.on').getAttribute('aria-label'), 'Photo 0');
      assert.equal(await page.locator('#b-qty').getAttribute('dir'), 'ltr');
      assert.ok(await page.locator('#b-now').isVisible());
      assert.ok(await page.locator('#b-add').isVisible());
      const wa = await page.getAttribute('a.wa', 'href');
      assert.match(wa, /\/213550123456\?text=Bonjour%2C\+je\+voudrais/);
      assert.equal(await page.locator('ul.perks li').count(), 2);
      assert.equal(await page.locator('.desc ul li').count(), 2);
      assert.equal(await page.locator('section.related article.card').count(), 4);
    } finally {
      await close();
    }
  });

  test('sold out, with a single hidden option', async () => {
    const { page, close } = await open(`/preview/${storeID}/p/perfume1/`);
    try {
      assert.equal(await page.locator('p.soldout').count(), 1);
      assert.equal(await page.locator('#b-qty, #b-now, #b-add').count(), 0);
      assert.equal(await page.locator('.opts').count(), 0);
      assert.deepEqual(await page.$$eval('#buy input[name=opt]', (all) => all.map((i) => [i.type, i.value, i.dataset.max])),
        [['hidden', 'pf0001', '-1']]);
      assert.equal(await page.locator('a.wa').count(), 1);
      assert.equal(await page.locator('ul.perks li').count(), 2);
    } finally {
      await close();
    }
  });

  test('a hidden item still previews', async () => {
    const { answer, close } = await open(`/preview/${storeID}/p/hidden01/`);
    await close();
    assert.equal(answer.status(), 200);
  });
});

describe('cart page', () => {
  test('form, provinces and catalogue', async () => {
    const { page, close } = await open(`/preview/${storeID}/en/cart/`);
    try {
      assert.equal(await page.locator('div#c-empty.none a').getAttribute('href'), `/preview/${storeID}/en/`);
      assert.equal(await page.locator('#c-full[hidden] #c-lines').count(), 1);
      assert.equal(await page.locator('#c-form[novalidate] input[name=phone][dir=ltr]').count(), 1);
      const options = await page.$$eval('select[name=wilaya] option', (all) => all.map((o) => [o.value, o.textContent]));
      assert.equal(options.length, 70);
      assert.deepEqual(options[0], ['', 'Choose a province']);
      assert.deepEqual(options[16], ['16', '16 - Algiers']);
      assert.equal(await page.locator('input.hp[name=website][tabindex="-1"]').count(), 1);
      assert.deepEqual(await page.$$eval('#c-sub, #c-tot', (all) => all.map((b) => b.localName)), ['bdi', 'bdi']);
      const catalog = JSON.parse(await page.locator('script#catalog').textContent());
      assert.deepEqual(Object.keys(catalog.items).sort(), ['bag00001', 'bottle01', 'glass001', 'perfume1', 'phones01', 'shirt001', 'shoe0001', 'watch001']);
      assert.deepEqual(catalog.items.shirt001.options.shs001, { label: 'S', price: 2800, max: -1 });
      assert.equal(catalog.items.shirt001.url, `/preview/${storeID}/en/p/shirt001/`);
      assert.equal(await page.locator('#c-done[hidden] a.btn').count(), 1);
    } finally {
      await close();
    }
  });
});

describe('merchant text with markup', () => {
  for (const path of ['', 'ar/', 'p/evil0001/', 'cart/']) {
    test(`stays text on /${path}`, async () => {
      const { page, errors, close } = await open(`/preview/hostile00001/${path}`);
      try {
        assert.equal(await page.evaluate(() => window.pwned), undefined);
        assert.equal(await page.locator('#pwn').count(), 0);
        assert.equal(await page.locator('a[href^="javascript" i], a[href^="data:" i]').count(), 0);
        assert.match(await page.title(), /<img src=x id=pwn/);
        assert.match(await page.locator('footer p').textContent(), /Souk <img src=x/);
        if (path === 'cart/') {
          const catalog = JSON.parse(await page.locator('script#catalog').textContent());
          assert.match(catalog.items.evil0001.name, /^<\/script><script>/);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

describe('layout', () => {
  const pages = ['', 'p/shirt001/', 'p/perfume1/', 'cart/'];
  for (const theme of themes)
    for (const width of [390, 1280])
      test(`${theme} at ${width} px has nothing wider than the screen`, async () => {
        const id = theme === 'classic' ? storeID : theme.padEnd(12, '0');
        for (const lang of width < 600 ? ['ar', 'fr'] : ['ar'])
          for (const path of pages) {
            const { page, close } = await open(`/preview/${id}/${prefix[lang]}${path}`, width);
            try {
              await page.evaluate(() => document.getElementById('c-full')?.removeAttribute('hidden'));
              const wide = await page.evaluate(() => document.documentElement.scrollWidth);
              assert.ok(wide <= width, `${lang}/${path}: ${wide} px`);
              assert.equal(await page.getAttribute('body', 'class'), `t-${theme} pg-${path ? (path === 'cart/' ? 'cart' : 'item') : 'home'}`);
            } finally {
              await close();
            }
          }
      });
});
