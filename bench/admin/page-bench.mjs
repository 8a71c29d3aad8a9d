// The admin page in Debian's Chromium against a store of 300 items with photos: the time to its
// first paint and to its appReady hand-shake (the moment the window may be shown), from the start
// of navigation, each load in a fresh browser context (nothing cached); and the page's own bytes,
// HTML, style sheets and scripts, font files and icon apart.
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
  for (const path of ['/', '/site.css', '/fonts/fonts.css', '/wilayas.js']) {
    const res = await fetch(program.origin + path, { headers: { cookie: program.cookie } });
    bytes += (await res.arrayBuffer()).byteLength;
  }

  const paints = [];
  const ready = [];
  for (let i = 0; i < runs; i++) {
    const context = await sessionContext(browser, program, 1280, 800);
    await context.addInitScript(() => {
      window.appReady = () => (window.readyAt ??= performance.now());
    });
    const page = await context.newPage();
    await page.goto(`${program.origin}/`);
    await page.waitForFunction(() => window.readyAt);
    const [paint, at, rows] = await page.evaluate(() => [
      performance.getEntriesByName('first-paint')[0]?.startTime ?? NaN,
      window.readyAt,
      document.querySelectorAll('#items .it').length,
    ]);
    if (rows !== 300) throw new Error(`${rows} rows drawn, not 300`);
    paints.push(paint);
    ready.push(at);
    await context.close();
  }
  console.log(`admin page, 300 items, median of ${runs} cold loads:`);
  console.log(`  first paint             ${median(paints).toFixed(0)} ms`);
  console.log(`  appReady                ${median(ready).toFixed(0)} ms   (target < 300 ms)`);
  console.log(`  page bytes (HTML + CSS + script)  ${(bytes / 1024).toFixed(1)} KB   (target < 100 KB)`);
} finally {
  await browser.close();
  await program.stop();
}
