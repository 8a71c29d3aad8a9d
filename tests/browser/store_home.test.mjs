// The store script on home pages of the preview: grid filter, quick add with the cart counter, and
// the language the shopper picked being remembered.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, startProgram } from './program.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const twoLangs = sampleStore({ id: 'twolangs0001', langs: ['ar', 'fr'] });

let program, browser;
before(async () => {
  program = await startProgram([sampleStore(), twoLangs], { ...pictures, [twoLangs.id]: pictures[storeID] });
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const preview = (id, path = '') => `${program.origin}/preview/${id}/${path}`;
const shown = (page) => page.$$eval('#grid .card:not([hidden])', (all) => all.map((c) => c.querySelector('h3').textContent));

describe('home page filter', () => {
  const cases = [
    { lang: 'en/', cat: 'Accessories', term: '', cards: ['Leather handbag', 'Silver watch', 'Sunglasses'] },
    { lang: 'en/', cat: '', term: '  WATCH ', cards: ['Silver watch'] },
    { lang: 'en/', cat: 'Accessories', term: 'sun', cards: ['Sunglasses'] },
    { lang: 'en/', cat: 'Shoes', term: 'watch', cards: [] },
    { lang: '', cat: 'إكسسوارات', term: 'ساعة', cards: ['ساعة يد فضية'] },
    { lang: '', cat: '', term: 'zzz', cards: [] },
  ];
  for (const c of cases)
    test(`category "${c.cat}" and search "${c.term}" on /${c.lang}`, async () => {
      const { page, errors, close } = await openPage(browser, program, preview(storeID, c.lang));
      try {
        await page.click(`.cat[data-cat="${c.cat}"]`);
        await page.fill('#q', c.term);
        assert.deepEqual(await shown(page), c.cards);
        assert.equal(await page.isVisible('#none'), c.cards.length === 0);
        assert.deepEqual(await page.$$eval('.cat.on', (all) => all.map((b) => b.dataset.cat)), [c.cat]);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });

  test('"all" brings every card back', async () => {
    const { page, close } = await openPage(browser, program, preview(storeID, 'en/'));
    try {
      await page.click('.cat[data-cat="Shoes"]');
      assert.equal((await shown(page)).length, 1);
      await page.click('.cat[data-cat=""]');
      assert.equal((await shown(page)).length, 8);
      assert.equal(await page.isVisible('#none'), false);
    } finally {
      await close();
    }
  });
});

describe('quick add', () => {
  test('adds one, counts it in the header and offers the cart', async () => {
    const { page, close } = await openPage(browser, program, preview(storeID, 'fr/'));
    try {
      assert.equal(await page.isVisible('.cart-n'), false);
      await page.click('button.add[data-item=bag00001]');
      await page.click('button.add[data-item=bag00001]');
      assert.equal(await page.textContent('.cart-n'), '2');
      assert.equal(await page.isVisible('#toast'), true);
      assert.equal(await page.textContent('#toast'), 'Ajouté au panier · Commander');
      await page.click('#toast a');
      await page.waitForURL(preview(storeID, 'fr/cart/'));
      assert.equal(await page.textContent('.cart-n'), '2', 'the counter holds on the next page');
    } finally {
      await close();
    }
  });

  test('the toast hides after a while', async () => {
    const { page, close } = await openPage(browser, program, preview(storeID, 'en/'));
    try {
      await page.click('button.add[data-item=bag00001]');
      await page.waitForSelector('#toast', { state: 'hidden', timeout: 6000 });
    } finally {
      await close();
    }
  });
});

describe('language memory on a store in [ar, fr]', () => {
  test('a shopper who picked French lands on French pages until picking Arabic', async () => {
    const { page, close } = await openPage(browser, program, preview(twoLangs.id));
    try {
      assert.equal(await page.getAttribute('html', 'lang'), 'ar', 'nothing remembered yet');
      await Promise.all([page.waitForURL(preview(twoLangs.id, 'fr/')), page.click('.langs a[data-l=fr]')]);
      assert.equal(await page.evaluate(() => localStorage.getItem('mlang:twolangs0001')), 'fr');

      const entries = await page.evaluate(() => history.length);
      await page.goto(preview(twoLangs.id, '?from=ad#shop'));
      await page.waitForURL(preview(twoLangs.id, 'fr/?from=ad#shop'));
      assert.equal(await page.getAttribute('html', 'lang'), 'fr');
      assert.equal(await page.evaluate(() => history.length), entries + 1, 'the Arabic page left no entry');

      await page.goto(preview(twoLangs.id, 'p/shoe0001/'));
      await page.waitForURL(preview(twoLangs.id, 'fr/p/shoe0001/'));

      await Promise.all([page.waitForURL(preview(twoLangs.id, 'p/shoe0001/')), page.click('.langs a[data-l=ar]')]);
      await page.goto(preview(twoLangs.id));
      assert.equal(page.url(), preview(twoLangs.id));
      assert.equal(await page.getAttribute('html', 'lang'), 'ar');
    } finally {
      await close();
    }
  });

  const ignored = [['de', 'a language the store lacks'], ['ar', 'the primary language'], ['', 'an empty value']];
  for (const [stored, why] of ignored)
    test(`${why} stored is ignored`, async () => {
      const { page, close } = await openPage(browser, program, preview(twoLangs.id));
      try {
        await page.evaluate((l) => localStorage.setItem('mlang:twolangs0001', l), stored);
        await page.reload();
        assert.equal(page.url(), preview(twoLangs.id));
      } finally {
        await close();
      }
    });

  test('a French page is never sent elsewhere', async () => {
    const { page, close } = await openPage(browser, program, preview(twoLangs.id, 'fr/'));
    try {
      await page.evaluate(() => localStorage.setItem('mlang:twolangs0001', 'ar'));
      await page.reload();
      assert.equal(page.url(), preview(twoLangs.id, 'fr/'));
    } finally {
      await close();
    }
  });
});
