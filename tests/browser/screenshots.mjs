// Takes screenshots of the sample store's previews for every theme and language at phone and
// desktop widths, for a person to look at: node tests/browser/screenshots.mjs <folder> [theme...]
// Every cart holds two lines.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, sessionContext, startProgram } from './program.mjs';
import { pictures, sampleStore, storeID } from './sample-store.mjs';

const out = process.argv[2] ?? 'screenshots';
const themes = process.argv.length > 3 ? process.argv.slice(3) : ['classic', 'noir', 'market', 'soft', 'minimal'];
const pages = { home: '', item: 'p/shirt001/', soldout: 'p/perfume1/', cart: 'cart/' };
const prefix = { ar: '', fr: 'fr/', en: 'en/' };

// The same two cart lines in every store, as the store script keeps them.
function fillCarts(ids) {
  const lines = [{ item: 'shirt001', opt: 'shm001', qty: 2 }, { item: 'bag00001', opt: 'bag0o1', qty: 1 }];
  for (const id of ids) localStorage.setItem(`mcart:${id}`, JSON.stringify(lines));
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
    await context.addInitScript(fillCarts, sites.map((s) => s.id));
    for (const theme of themes)
      for (const lang of ['ar', 'fr', 'en'])
        for (const [kind, path] of Object.entries(pages)) {
          const page = await context.newPage();
          await page.goto(`${program.origin}/preview/${theme.padEnd(12, '0')}/${prefix[lang]}${path}`);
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
