// Every screen and dialog of the admin page, walked as a merchant would: axe-core finds no serious
// or critical fault on any, nothing reads undefined, null or NaN, and a store whose every text is
// markup or script shows it all as text. Screenshots of each, at 1280 × 800 and 900 × 700, are left
// in tests/browser/output/ for a person to look at.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, startProgram } from './program.mjs';
import { answer, axeFaults, leftovers, openAdmin } from './admin.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const output = join(dirname(fileURLToPath(import.meta.url)), 'output');
const SIZES = [[1280, 800], [900, 700]];

// Brings up every screen and dialog in turn and calls visit(name) on each.
async function eachScreen(page, visit) {
  for (const tab of ['items', 'design', 'store', 'publish', 'orders', 'settings']) {
    await page.click(`#tabs [data-t="${tab}"]`);
    if (tab === 'design') {
      await page.frameLocator('#frame').locator('body').waitFor();
      await page.evaluate(() => document.fonts.ready);
    }
    await visit(tab);
  }
  await page.click('#tabs [data-t="items"]');
  await page.locator('#items [data-edit]').first().click();
  if (await page.isVisible('#itemTr')) await page.click('#itemTr summary');
  await visit('item-editor');
  await page.click('#itemClose');
  await page.click('#helpBtn');
  await visit('help');
  await page.keyboard.press('Escape');
  await page.click('#tabs [data-t="items"]');
  await page.click('#stockImport');
  await page.locator('#stockBody :is(a, button)').first().waitFor();
  await visit('stock-import');
  await page.click('#stockDlg .dhead button');
  await page.click('#tabs [data-t="settings"]');
  await page.click('#delSite');
  await visit('question');
  await answer(page, false);
}

let browser;
before(async () => {
  browser = await openBrowser();
  mkdirSync(output, { recursive: true });
});
after(() => browser?.close());

describe('every screen', () => {
  for (const [width, height] of SIZES)
    test(`at ${width} × ${height}: no accessibility fault, no leftover value`, async () => {
      const program = await startProgram([sampleStore({ logo: 'perfume000.jpg', cover: 'bag0000000.jpg' })], pictures);
      const empty = await startProgram([]);
      const faults = {};
      const shoot = async (page, name) => {
        await page.screenshot({ path: join(output, `admin-${name}-${width}x${height}.png`) });
        const found = [...await axeFaults(page), ...(await leftovers(page)).map((w) => `on screen: ${w}`)];
        if (found.length) faults[name] = found;
      };
      const first = await openAdmin(browser, empty, { width, height });
      const opened = await openAdmin(browser, program, { width, height });
      try {
        await first.page.evaluate(() => document.fonts.ready);
        await shoot(first.page, 'first-store');
        await eachScreen(opened.page, (name) => shoot(opened.page, name));
        assert.deepEqual(faults, {});
        assert.deepEqual([...first.errors, ...opened.errors], []);
      } finally {
        await first.close();
        await opened.close();
        await program.stop();
        await empty.stop();
      }
    });
});

// Texts that would run or become elements if any reached the page as markup.
const PAYLOADS = [
  '<img src=x onerror="window.__xss(1)">',
  '"><svg onload="window.__xss(2)">',
  "'><script>window.__xss(3)</script>",
  '</script><script>window.__xss(4)</script>',
  '</textarea></select><img src=x onerror="window.__xss(5)">',
  'javascript:window.__xss(6)',
];
const ALL = PAYLOADS.join(' ');
const texts = (keys) => Object.fromEntries(keys.map((k) => [k, ALL]));

function hostileStore() {
  const item = (id, extra) => ({
    id, name: ALL, category: PAYLOADS[1], description: ALL, price: 1000, oldPrice: 1200, hidden: false, createdAt: 1,
    images: [PAYLOADS[0], PAYLOADS[1]],
    options: [{ id: `${id.slice(0, 4)}o1`, label: PAYLOADS[0], price: 0, variant: 3, stock: 2 }, { id: `${id.slice(0, 4)}o2`, label: PAYLOADS[4], price: 5 }],
    tr: { fr: texts(['name', 'category', 'description']), en: texts(['name', 'category', 'description']) },
    ...extra,
  });
  return sampleStore({
    id: 'hostile00001',
    ...texts(['title', 'tagline', 'announcement', 'about', 'whatsapp', 'phone']),
    currency: PAYLOADS[1],
    facebook: PAYLOADS[5],
    instagram: PAYLOADS[5],
    tiktok: PAYLOADS[4],
    logo: PAYLOADS[1],
    cover: PAYLOADS[0],
    langs: ['ar', 'fr', 'en'],
    tr: { fr: texts(['title', 'tagline', 'announcement', 'about']), en: texts(['title', 'tagline', 'announcement', 'about']) },
    items: [item('evil0001', { sample: true, stockProduct: 5 }), item('evil0002', { hidden: true, category: PAYLOADS[3] })],
  });
}

test('a store whose every text is markup and script shows it as text on every screen', async () => {
  const program = await startProgram([hostileStore(), sampleStore()], pictures);
  const prepare = (context) => context.addInitScript(() => {
    window.__xss = (n) => (top.__xssCalls ??= []).push(n);
  });
  const { page, errors, close } = await openAdmin(browser, program, { spSite: 'hostile00001', prepare });
  const found = {};
  try {
    // The page's own scripts, as served; an injected one would add to them.
    const source = await (await fetch(`${program.origin}/`, { headers: { cookie: program.cookie } })).text();
    const served = source.match(/<script/g).length;
    await eachScreen(page, async (name) => {
      const seen = await page.evaluate(() => ({
        calls: top.__xssCalls ?? [],
        elements: document.querySelectorAll('[onerror], [onload], svg, img[src="x"]').length,
        scripts: document.scripts.length,
      }));
      if (seen.calls.length || seen.elements || seen.scripts !== served) found[name] = seen;
    });
    assert.deepEqual(found, {});
    assert.equal(await page.$eval('#sitePick option', (o) => o.textContent), ALL);
    assert.equal(await page.inputValue('#storeForm [name=tagline]'), ALL);
    assert.deepEqual(errors, []);
  } finally {
    await close();
    await program.stop();
  }
});
