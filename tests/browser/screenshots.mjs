// Takes screenshots of the sample store's previews for every theme and language at phone and
// desktop widths, for a person to look at: node tests/browser/screenshots.mjs <folder> [theme...]
// The cart is shown with two lines drawn the way the store script draws them.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, sessionContext, startProgram } from './program.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const out = process.argv[2] ?? 'screenshots';
const themes = process.argv.length > 3 ? process.argv.slice(3) : ['classic', 'noir', 'market', 'soft', 'minimal'];
const pages = { home: '', item: 'p/shirt001/', soldout: 'p/perfume1/', cart: 'cart/' };
const prefix = { ar: '', fr: 'fr/', en: 'en/' };

function fillCart() {
  const catalog = JSON.parse(document.getElementById('catalog').textContent).items;
  const lines = [['shirt001', 'shm001', 2], ['bag00001', 'bag0o1', 1]];
  const esc = (s) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  let sub = 0;
  document.getElementById('c-lines').innerHTML = lines.map(([id, opt, qty], i) => {
    const item = catalog[id];
    const o = item.options[opt];
    sub += o.price * qty;
    return `<div class="line"><a href="${item.url}"><img src="${item.image}" alt=""></a>` +
      `<div class="l-info"><a href="${item.url}"><b>${esc(item.name)}</b></a>${o.label ? `<small>${esc(o.label)}</small>` : ''}` +
      `<span><bdi>${o.price.toLocaleString('fr').replace(/\s/g, ' ')}</bdi></span></div>` +
      `<div class="qty"><button data-i="${i}" data-d="-1">−</button><input data-i="${i}" value="${qty}" inputmode="numeric" dir="ltr"><button data-i="${i}" data-d="1">+</button></div>` +
      `<button class="rm" data-rm="${i}">✕</button></div>`;
  }).join('');
  const fee = Number(document.body.dataset.fee);
  const fmt = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  document.getElementById('c-sub').textContent = fmt(sub);
  document.getElementById('c-tot').textContent = fmt(sub + fee);
  document.getElementById('c-full').hidden = false;
  for (const n of document.querySelectorAll('.cart-n')) { n.textContent = '3'; n.hidden = false; }
}

// Two themes show a store with a logo and a cover picture, the others one without.
const dressed = { logo: 'perfume000.jpg', cover: 'bag0000000.jpg' };
const sites = themes.map((theme) => sampleStore({
  id: theme.padEnd(12, '0'), theme, ...(theme === 'soft' || theme === 'market' ? dressed : {}),
}));
const pics = Object.fromEntries(sites.map((s) => [s.id, pictures[storeID]]));
const program = await startProgram(sites, pics);
const browser = await openBrowser();
mkdirSync(out, { recursive: true });
try {
  for (const width of [390, 1280]) {
    const context = await sessionContext(browser, program, width);
    for (const theme of themes)
      for (const lang of ['ar', 'fr', 'en'])
        for (const [kind, path] of Object.entries(pages)) {
          const page = await context.newPage();
          await page.goto(`${program.origin}/preview/${theme.padEnd(12, '0')}/${prefix[lang]}${path}`);
          if (kind === 'cart') await page.evaluate(fillCart);
          await page.evaluate(() => document.fonts.ready);
          const file = join(out, `${theme}-${lang}-${kind}-${width}.png`);
          await page.screenshot({ path: file, fullPage: true });
          await page.close();
          console.log(file);
        }
    await context.close();
  }
} finally {
  await browser.close();
  await program.stop();
}
