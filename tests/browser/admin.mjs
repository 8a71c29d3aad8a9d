// The admin page in Chromium as a merchant uses it: the real program on a data folder of its own,
// the page opened with its session cookie, ready once it has made the window's appReady hand-shake.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { axeScript } from '../../tools/deps.mjs';
import { sessionContext } from './program.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const samplePhoto = (name) => join(root, 'assets/samples', `${name}.jpg`);

// Opens the page; `spSite` is put in the page's storage before it starts when given, and `prepare`
// gets the browser context first (to route requests). Script errors are collected in `errors`, and
// so is any native dialog, which the page must never use.
export async function openAdmin(browser, program, { width = 1280, height = 800, spSite, prepare } = {}) {
  const context = await sessionContext(browser, program, width, height);
  await prepare?.(context);
  await context.addInitScript(() => {
    window.appReady = () => {
      window.appReadyCalls = (window.appReadyCalls ?? 0) + 1;
    };
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('dialog', (d) => {
    errors.push(`native dialog: ${d.message()}`);
    d.dismiss();
  });
  if (spSite) {
    await page.goto(`${program.origin}/icon.png`);
    await page.evaluate((id) => localStorage.setItem('spSite', id), spSite);
  }
  await page.goto(`${program.origin}/`);
  await page.waitForFunction(() => window.appReadyCalls > 0);
  return { page, context, errors, close: () => context.close() };
}

// The text of the newest toast of the kind, once one shows.
export async function lastToast(page, { error = false } = {}) {
  const toast = page.locator(error ? '.toast.err' : '.toast:not(.err)').last();
  await toast.waitFor();
  return toast.textContent();
}

// Answers the page's own question box: "موافق" or "إلغاء", after typing text when given.
export async function answer(page, yes, text) {
  await page.locator('#askDlg[open]').waitFor();
  if (text !== undefined) await page.fill('#askInput', text);
  // A second question may open at once: the box's closing is the sign, not its state afterwards.
  const closed = page.evaluate(() => new Promise((done) => document.querySelector('#askDlg').addEventListener('close', () => done(), { once: true })));
  await page.click(yes ? '#askOk' : '#askNo');
  await closed;
}

// The serious and critical accessibility faults axe-core finds on the page as it stands.
export async function axeFaults(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ path: axeScript });
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}`);
}

// Words that only a missing value puts on screen.
export async function leftovers(page) {
  const text = await page.evaluate(() => document.body.innerText);
  return text.match(/\b(undefined|null|NaN)\b/g) ?? [];
}

// A store as the program holds it.
export async function storedSite(program, id) {
  const res = await fetch(`${program.origin}/api/sites/${id}`, { headers: { cookie: program.cookie } });
  return (await res.json()).store;
}

// The state record as the page gets it, with `change` applied (an account, say, for which the test
// has no Cloudflare).
export function alterState(context, change) {
  return context.route('**/api/state', async (route) => {
    const real = await route.fetch();
    route.fulfill({ response: real, json: change(await real.json()) });
  });
}

// A stored picture of a store, with its size read from its JPEG frame header.
export function storedPicture(program, siteId, name) {
  const bytes = readFileSync(join(program.dataDir, 'images', siteId, name));
  for (let i = 2; i + 9 < bytes.length; i += 2 + bytes.readUInt16BE(i + 2)) {
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker))
      return { bytes, width: bytes.readUInt16BE(i + 7), height: bytes.readUInt16BE(i + 5) };
  }
  throw new Error(`${name} is not a JPEG`);
}

// A PNG drawn by the browser: its left half red, its right half transparent; for setInputFiles.
export async function drawnPicture(page, width, height, name = 'drawn.png') {
  const base64 = await page.evaluate(async ([w, h]) => {
    const canvas = new OffscreenCanvas(w, h);
    const g = canvas.getContext('2d');
    g.fillStyle = '#cc3333';
    g.fillRect(0, 0, w / 2, h);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return new Promise((done) => {
      const reader = new FileReader();
      reader.onload = () => done(reader.result.split(',')[1]);
      reader.readAsDataURL(blob);
    });
  }, [width, height]);
  return { name, mimeType: 'image/png', buffer: Buffer.from(base64, 'base64') };
}
