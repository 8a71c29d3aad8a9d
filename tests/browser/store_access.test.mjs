// Store pages that every shopper can read and use: axe-core's WCAG 2.2 AA rules on the screens a
// shopper meets (home, product with its toast, cart with its errors, confirmation) in every theme
// and language, tap targets on a phone, mixed-direction text, and merchant addresses in links.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { axeScript } from '../../tools/deps.mjs';
import { openBrowser, sessionContext, startProgram } from './program.mjs';
import { oudPerfume, pictures, sampleStore, storeID } from './sample-store.mjs';

const themes = ['classic', 'noir', 'market', 'soft', 'minimal'];
const prefix = { ar: '', fr: 'fr/', en: 'en/' };
const themeStore = (theme) => theme.padEnd(12, '0');
const linkStore = 'links0000001';
const instagram = ` https://instagram.com/dar lina"x'دار `;

let program, browser;
before(async () => {
  // Two themes show a store with a logo and a cover picture, as merchants often have.
  const dressed = { logo: 'perfume000.jpg', cover: 'bag0000000.jpg' };
  const sites = themes.map((theme) => {
    const site = sampleStore({ id: themeStore(theme), theme, ...(theme === 'soft' || theme === 'market' ? dressed : {}) });
    site.items.push(oudPerfume);
    return site;
  });
  sites.push(sampleStore({ id: linkStore, instagram, facebook: 'https://facebook.com/دار لينا' }));
  program = await startProgram(sites, Object.fromEntries(sites.map((s) => [s.id, pictures[storeID]])));
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const oudLine = (opt) => ({ item: 'oud00001', opt, qty: 1 });
const customer = { name: 'Amina B.', phone: '0555 12 34 56', commune: 'Bab Ezzouar' };

// Each shopper screen, reached from a fresh page of the store's preview at `base`.
const screens = {
  async home(page, base) {
    await page.goto(base);
  },
  async 'product with the toast'(page, base) {
    await page.clock.install();
    await page.goto(`${base}p/oud00001/`);
    await page.click('label.opt:has(input[value="oud050"])');
    await page.click('#b-add');
    await page.waitForSelector('#toast', { state: 'visible' });
  },
  async 'cart with errors'(page, base) {
    await page.goto(`${base}cart/`);
    await page.click('.submit');
    await page.waitForSelector('#e-name', { state: 'visible' });
  },
  async confirmation(page, base) {
    await page.goto(`${base}cart/`);
    for (const [name, value] of Object.entries(customer)) await page.fill(`#c-form [name=${name}]`, value);
    await page.selectOption('select[name=wilaya]', '16');
    await page.click('.submit');
    await page.waitForSelector('#c-done', { state: 'visible' });
  },
};

// A context at `width` whose store carts hold two lines, one with an Arabic option label.
async function shopperContext(width) {
  const context = await sessionContext(browser, program, width);
  await context.addInitScript((ids) => {
    const lines = [{ item: 'oud00001', opt: 'oud100', qty: 1 }, { item: 'bag00001', opt: 'bag0o1', qty: 2 }];
    for (const id of ids) if (!sessionStorage.getItem('filled')) localStorage.setItem(`mcart:${id}`, JSON.stringify(lines));
    sessionStorage.setItem('filled', '1');
  }, themes.map(themeStore));
  return context;
}

async function axeViolations(page) {
  await page.addScriptTag({ path: axeScript });
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
  }));
  return result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Controls smaller than 44 × 44 px. A product's name links in cards and cart lines are left out:
// the picture beside each leads to the same page and is larger.
const smallTargets = (page) => page.evaluate(() => [...document.querySelectorAll('a, button, input, select, .opt span')]
  .filter((el) => !el.matches('input[type=radio], .hp, .ci h3 a, .l-info a, .desc a, .about a'))
  .map((el) => ({ el, r: el.getBoundingClientRect() }))
  .filter(({ el, r }) => r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden' && (r.width < 43.5 || r.height < 43.5))
  .map(({ el, r }) => `${el.outerHTML.slice(0, 60)} ${Math.round(r.width)}×${Math.round(r.height)}`));

describe('every shopper screen in every theme and language', () => {
  for (const theme of themes)
    test(`${theme}: no WCAG 2.2 AA violation, 44 px targets on a phone, nothing reads undefined`, async () => {
      const context = await shopperContext(390);
      try {
        for (const lang of ['ar', 'fr', 'en'])
          for (const [name, reach] of Object.entries(screens)) {
            const page = await context.newPage();
            const errors = [];
            page.on('pageerror', (e) => errors.push(e.message));
            await reach(page, `${program.origin}/preview/${themeStore(theme)}/${prefix[lang]}`);
            const where = `${theme} ${lang} ${name}`;
            assert.deepEqual(await axeViolations(page), [], where);
            assert.deepEqual(await smallTargets(page), [], where);
            assert.doesNotMatch(await page.innerText('body'), /\b(undefined|null|NaN)\b/, where);
            assert.deepEqual(errors, [], where);
            await page.close();
          }
      } finally {
        await context.close();
      }
    });

  test('the toast keeps its link on one line on a phone', async () => {
    const context = await shopperContext(390);
    try {
      const page = await context.newPage();
      await screens['product with the toast'](page, `${program.origin}/preview/${themeStore('classic')}/`);
      const link = await page.$eval('#toast a', (a) => ({ lines: a.getClientRects().length, text: a.textContent }));
      assert.deepEqual(link, { lines: 1, text: 'إتمام الطلب' });
    } finally {
      await context.close();
    }
  });
});

// Whether, in the first text of `selector` holding "100 مل", the number stands to the right of the
// word, as Arabic is read.
const readsAsArabic = (page, selector) => page.$eval(selector, (el) => {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (node && !node.data.includes('100 مل')) node = walker.nextNode();
  const at = node.data.indexOf('100 مل');
  const box = (from, to) => {
    const range = document.createRange();
    range.setStart(node, from);
    range.setEnd(node, to);
    return range.getBoundingClientRect();
  };
  return box(at, at + 3).left > box(at + 4, at + 6).left;
});

describe('mixed-direction text', () => {
  for (const lang of ['fr', 'en'])
    test(`an Arabic option label reads right to left on ${lang} pages, in the cart and on the product page`, async () => {
      const context = await shopperContext(1280);
      try {
        const page = await context.newPage();
        const base = `${program.origin}/preview/${themeStore('classic')}/${prefix[lang]}`;
        await page.goto(`${base}cart/`);
        assert.equal(await page.textContent('#c-lines .line small'), '100 مل');
        assert.equal(await readsAsArabic(page, '#c-lines .line small'), true);
        await page.goto(`${base}p/oud00001/`);
        assert.equal(await readsAsArabic(page, 'label.opt:has(input[value="oud100"])'), true);
      } finally {
        await context.close();
      }
    });

  test('prices and their currency stay one unit, numbers left to right, on Arabic pages', async () => {
    const context = await shopperContext(390);
    try {
      const page = await context.newPage();
      await page.goto(`${program.origin}/preview/${themeStore('classic')}/cart/`);
      const prices = await page.$$eval('.money', (all) => all.filter((m) => m.getClientRects().length).map((m) => ({
        isolated: getComputedStyle(m).unicodeBidi, number: getComputedStyle(m.querySelector('bdi')).direction, lines: m.getClientRects().length,
      })));
      assert.ok(prices.length >= 4);
      for (const p of prices) assert.deepEqual(p, { isolated: 'isolate', number: 'ltr', lines: 1 });
    } finally {
      await context.close();
    }
  });
});

test('merchant addresses in the footer come out percent-encoded', async () => {
  const context = await sessionContext(browser, program);
  try {
    const page = await context.newPage();
    await page.goto(`${program.origin}/preview/${linkStore}/`);
    const hrefs = await page.$$eval('.ftr-links a', (all) => all.map((a) => a.getAttribute('href')));
    assert.ok(hrefs.includes('https://instagram.com/dar%20lina%22x%27%D8%AF%D8%A7%D8%B1'), hrefs.join(' '));
    assert.ok(hrefs.includes('https://facebook.com/%D8%AF%D8%A7%D8%B1%20%D9%84%D9%8A%D9%86%D8%A7'), hrefs.join(' '));
    assert.ok(hrefs.includes('tel:0550123456'), hrefs.join(' '));
  } finally {
    await context.close();
  }
});
