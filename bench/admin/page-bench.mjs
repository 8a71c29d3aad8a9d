// The admin page in Debian's Chromium against a store of 300 items with photos: the time to its
// first paint, to its appReady hand-shake (the moment the window may be shown, with the first
// screen of rows drawn) and to the last of the 300 rows drawn, from the start
// of navigation, each load in a fresh browser context (nothing cached), both as the merchant's
// window opens every day (its kept storage names the last store) and as the very first opening;
// and the page's own bytes, HTML, style sheets and scripts, font files and icon apart.
//
// Run: node bench/admin/page-bench.mjs   (targets: appReady under 300 ms; page bytes under 100 KB)
// ADMIN_RUNS sets the number of loads (15). Needs build/pralune-vezed (cmake -S . -B build -G Ninja
// -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRALUNE_TESTS=OFF && ninja -C build pralune-vezed), or its
// path in PRALUNE_EXE.
import { openBrowser, sessionContext, startProgram } from '../../tests/browser/program.mjs';
import { pictures, sampleStore, storeID } from '../../tests/browser/sample-store.mjs';

process.env.PRALUNE_EXE ||= 'build/pralune-vezed';
const runs = Number(process.env.ADMIN_RUNS) || 15;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// 300 items made from the sample store's, each with its own id and name.
const base = sampleStore();
const items = Array.from({ length: 300 }, (_, i) => {
  const from = base.items[i % base.items.length];
  return { ...from, id: `b${String(i).padStart(7, '0')}`, name: `${from.name} ${i + 1}`, options: from.options.map((o) => ({ ...o, id: `${o.id.slice(0, 3)}${String(i).padStart(3, '0')}` })) };
});
const program = await startProgram([{ ...base, items }], pictures);
const browser = await openBrowser();
try {
  let bytes = 0;
  // The page carries its style sheets; the provinces list is its one script file.
  for (const path of ['/', '/wilayas.js']) {
    const res = await fetch(program.origin + path, { headers: { cookie: program.cookie } });
    bytes += (await res.arrayBuffer()).byteLength;
  }

  // A window opened before keeps its storage in the data folder, so it names the last store shown;
  // the first opening of all has none. Neither has anything in its HTTP cache. The page tells its
  // readiness through a binding rather than being polled: a polling script evaluated in the page
  // while it starts would take the page's own time.
  async function load(lastStore) {
    const context = await sessionContext(browser, program, 1280, 800);
    let toldReady;
    const readySeen = new Promise((done) => (toldReady = done));
    await context.exposeFunction('benchReady', () => toldReady());
    await context.addInitScript((id) => {
      if (id) localStorage.setItem('spSite', id);
      window.appReady = () => {
        window.readyAt ??= performance.now();
        window.benchReady();
      };
      // When the list holds every row; rows past the first screenful come after appReady.
      document.addEventListener('DOMContentLoaded', () => {
        const list = document.querySelector('#items');
        new MutationObserver(() => {
          if (list.querySelectorAll('.it').length === 300) window.allRowsAt ??= performance.now();
        }).observe(list, { childList: true });
      });
    }, lastStore);
    const page = await context.newPage();
    await page.goto(`${program.origin}/`, { waitUntil: 'commit' });
    await readySeen;
    // What the merchant sees when the window appears: the rows that fill it, drawn.
    const [paint, ready, screenFull] = await page.evaluate(() => {
      const rows = document.querySelectorAll('#items .it');
      return [
        performance.getEntriesByName('first-paint')[0]?.startTime ?? NaN,
        window.readyAt,
        rows.length === 300 || rows[rows.length - 1]?.getBoundingClientRect().top > innerHeight,
      ];
    });
    if (!screenFull) throw new Error('the first screen of rows was not drawn at appReady');
    await page.waitForFunction(() => window.allRowsAt);
    const allRows = await page.evaluate(() => window.allRowsAt);
    await context.close();
    return { paint, ready, allRows };
  }

  const kinds = [
    { name: 'window opened before', lastStore: storeID, target: '   (target < 300 ms)' },
    { name: 'first opening', lastStore: null, target: '' },
  ];
  for (const kind of kinds) kind.loads = [];
  for (let i = 0; i < runs; i++) for (const kind of kinds) kind.loads.push(await load(kind.lastStore));
  console.log(`admin page, 300 items, median of ${runs} cold loads (nothing cached):`);
  for (const { name, loads, target } of kinds) {
    console.log(`  ${name}:`);
    console.log(`    first paint           ${median(loads.map((l) => l.paint)).toFixed(0)} ms`);
    console.log(`    appReady              ${median(loads.map((l) => l.ready)).toFixed(0)} ms${target}`);
    console.log(`    all 300 rows drawn    ${median(loads.map((l) => l.allRows)).toFixed(0)} ms`);
  }
  console.log(`  page bytes (HTML + CSS + script)    ${(bytes / 1024).toFixed(1)} KB   (target < 100 KB)`);
} finally {
  await browser.close();
  await program.stop();
}
