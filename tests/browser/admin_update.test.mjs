// The update check against the update server stand-in: which manifests are offered and which are
// refused (a refusal clears an earlier offer, a server that cannot be read keeps it), the first
// check in the background, and the banner and card of the admin page with "لاحقًا", the manual
// check and the page's watch.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';
import { openBrowser, startProgram } from './program.mjs';
import { lastToast, openAdmin } from './admin.mjs';
import { sampleStore } from './sample-store.mjs';

const fakeMain = join(resolve(dirname(fileURLToPath(import.meta.url)), '../..'), 'tools/fakes/updates/main.mjs');
const CANNOT_CHECK = 'تعذّر التحقق من وجود تحديث. تحقق من الإنترنت وأعد المحاولة.';

let fake, server, program, browser;
before(async () => {
  fake = await startStandIn(fakeMain, ['--state', tempDir('updates-')]);
  server = adminClient(fake.addresses.admin);
  program = await startProgram([sampleStore()], {}, { env: { PRALUNEPAGES_UPDATES: fake.addresses.base } });
  browser = await openBrowser();
  // The program's own first check, 15 seconds after its start, must not take a fault armed for a
  // test's check: the tests begin once it is over.
  const started = Date.now();
  while (!(await server.get('/requests?path=/latest.json')).length && Date.now() - started < 30_000) await new Promise((ok) => setTimeout(ok, 250));
});
after(async () => {
  await browser?.close();
  await program?.stop();
  await fake?.stop();
});

const base = () => fake.addresses.base;
const manifest = (extra = {}) => ({
  version: '2.2.0', url: `${base()}/pralune-vezed-2.2.0`, sha256: 'ab'.repeat(32), size: 25_000_000, notes: 'إصلاحات وتحسينات', ...extra,
});
const release = (m = manifest(), sign = 'maker') => server.post('/release', { manifest: m, sign });

async function check() {
  const res = await fetch(`${program.origin}/api/update/check`, {
    method: 'POST',
    headers: { cookie: program.cookie, origin: program.origin, 'content-type': 'application/json' },
    body: '{}',
  });
  return { status: res.status, body: await res.json() };
}
const offered = async () => (await (await fetch(`${program.origin}/api/state`, { headers: { cookie: program.cookie } })).json()).update;

describe('which manifests are offered', () => {
  const offers = [
    { name: 'a newer version', m: {} },
    { name: '2.10.0, newer by number', m: { version: '2.10.0' } },
    { name: 'the largest size', m: { size: 67_108_864 } },
  ];
  for (const c of offers)
    test(`${c.name} is offered`, async () => {
      await release(manifest(c.m));
      const expected = manifest(c.m);
      assert.deepEqual(await check(), { status: 200, body: { update: expected } });
      assert.deepEqual(await offered(), expected);
    });

  const refusals = [
    { name: 'an older version', m: { version: '2.0.9' } },
    { name: 'the same version', m: { version: '2.1.0' } },
    { name: 'the same version written short', m: { version: '2.1' } },
    { name: 'an unsigned manifest', sign: 'none' },
    { name: 'a manifest signed with another key', sign: 'other' },
    { name: 'a signature that is not Base64', sign: 'garbage' },
    { name: 'a digest in capitals', m: { sha256: 'AB'.repeat(32) } },
    { name: 'a short digest', m: { sha256: 'ab'.repeat(31) } },
    { name: 'a download on another server', m: { url: 'http://127.0.0.1:9/pralune-vezed-2.2.0' } },
    { name: 'a download at the update base without "/"', m: { url: null } },
    { name: 'size 0', m: { size: 0 } },
    { name: 'a size above 64 MiB', m: { size: 67_108_865 } },
  ];
  for (const c of refusals)
    test(`${c.name} is refused and clears the earlier offer`, async () => {
      await release();
      await check();
      assert.equal((await offered()).version, '2.2.0');
      const m = manifest(c.m);
      if (m.url === null) m.url = `${base()}pralune-vezed-2.2.0`;
      await release(m, c.sign);
      assert.deepEqual(await check(), { status: 200, body: { update: null } });
      assert.equal(await offered(), null);
    });

  test('a manifest changed after it was signed is refused', async () => {
    await release();
    await check();
    const { manifest: text } = await release();
    await fetch(`${fake.addresses.admin}/files/latest.json`, { method: 'PUT', body: text.replace('2.2.0', '2.3.0') });
    assert.deepEqual((await check()).body, { update: null });
  });
});

describe('an update server that cannot be read', () => {
  const failures = [
    { name: 'the manifest answered 503', fault: { path: '/latest.json', status: 503 } },
    // Twice: a client may try a dropped keep-alive connection once more on a new one.
    { name: 'the manifest connection dropped', fault: { path: '/latest.json', drop: true, count: 2 } },
    { name: 'the signature answered 500', fault: { path: '/latest.json.sig', status: 500 } },
    { name: 'a signed manifest that is not JSON', text: 'version=9.0.0' },
  ];
  for (const c of failures)
    test(`${c.name}: 502, and the earlier offer stays`, async () => {
      await release();
      await check();
      if (c.fault) await server.post('/faults', c.fault);
      if (c.text) await release(c.text);
      assert.deepEqual(await check(), { status: 502, body: { error: CANNOT_CHECK } });
      assert.equal((await offered()).version, '2.2.0');
      await server.del('/faults');
    });
});

test('the program checks by itself 15 seconds after it starts', async () => {
  await release(manifest({ version: '3.0.0' }));
  await server.del('/requests');
  const started = Date.now();
  const own = await startProgram([], {}, { env: { PRALUNEPAGES_UPDATES: base() } });
  try {
    const state = async () => (await (await fetch(`${own.origin}/api/state`, { headers: { cookie: own.cookie } })).json()).update;
    assert.equal(await state(), null);
    while (!(await state()) && Date.now() - started < 30_000) await new Promise((ok) => setTimeout(ok, 250));
    assert.equal((await state())?.version, '3.0.0');
    const [first] = await server.get('/requests?path=/latest.json');
    assert.ok(Date.parse(first.at) - started >= 14_500, `first check ${Date.parse(first.at) - started} ms after start`);
  } finally {
    await own.stop();
  }
});

describe('the banner and the card', () => {
  const banner = (page) => page.textContent('#updBanner span');

  test('an offer shows both; "لاحقًا" puts the banner off until a manual check', async () => {
    await release();
    await check();
    const { page, errors, close } = await openAdmin(browser, program);
    try {
      assert.equal(await banner(page), '✨ نسخة جديدة 2.2.0 متاحة: إصلاحات وتحسينات');
      await page.click('#tabs [data-t="settings"]');
      assert.equal(await page.textContent('#updNow'), 'النسخة الحالية: 2.1.0');
      assert.equal(await page.textContent('#updBox .ok'), 'نسخة جديدة متاحة: 2.2.0');
      assert.equal(await page.textContent('#updBox [data-install]'), 'حدّث الآن');
      assert.match(await page.textContent('#updBox'), /إصلاحات وتحسينات.*مفاتيحك ومتاجرك تبقى كما هي\./);

      await page.click('#updLater');
      assert.equal(await page.isVisible('#updBanner'), false);
      assert.equal(await page.isVisible('#updBox [data-install]'), true);
      await page.click('#checkUpd');
      await page.locator('#updBanner').waitFor();
      assert.equal(await page.textContent('#updMsg'), '');

      await release(manifest({ version: '2.0.0' }));
      await page.click('#checkUpd');
      await page.locator('#updMsg.ok').waitFor();
      assert.equal(await page.textContent('#updMsg'), '✓ لديك آخر نسخة.');
      await page.locator('#updBanner').waitFor({ state: 'hidden' });
      assert.equal(await page.textContent('#updBox'), '');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a failed manual check shows why and keeps what was shown', async () => {
    await release();
    await check();
    const { page, close } = await openAdmin(browser, program);
    try {
      await page.click('#tabs [data-t="settings"]');
      await server.post('/faults', { path: '/latest.json', status: 503 });
      await page.click('#checkUpd');
      assert.equal(await lastToast(page, { error: true }), CANNOT_CHECK);
      assert.equal(await page.isVisible('#updBanner'), true);
    } finally {
      await close();
    }
  });

  test('the page\'s watch brings a found update, redraws nothing for the same one, and removes a withdrawn one', async () => {
    await release(manifest({ version: '2.0.0' }));
    await check();
    const prepare = (context) => context.clock.install();
    const { page, errors, close } = await openAdmin(browser, program, { prepare });
    try {
      assert.equal(await page.isVisible('#updBanner'), false);
      await release();
      await check();
      await page.clock.runFor(600_000);
      await page.locator('#updBanner').waitFor();
      await page.evaluate(() => (document.querySelector('#updBanner b').marked = true));
      await page.clock.runFor(600_000);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => document.querySelector('#updBanner b').marked), true);
      await release(manifest({ version: '2.1.0' }));
      await check();
      await page.clock.runFor(600_000);
      await page.locator('#updBanner').waitFor({ state: 'hidden' });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('notes and version with markup are shown as text', async () => {
    const hostile = '<img src=x onerror="window.pwned=1"><b>bold</b>';
    await release(manifest({ version: `9.0.0${hostile}`, notes: hostile }));
    await check();
    const { page, close } = await openAdmin(browser, program);
    try {
      assert.equal(await banner(page), `✨ نسخة جديدة 9.0.0${hostile} متاحة: ${hostile}`);
      assert.equal(await page.$$eval('#updBanner img, #updBox img', (all) => all.length), 0);
      assert.equal(await page.evaluate(() => window.pwned), undefined);
    } finally {
      await close();
    }
  });
});
