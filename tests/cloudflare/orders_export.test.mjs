// Saving a store's orders as a CSV file through the real program: orders placed through the
// published store's worker (shoppers' texts made to run in a spreadsheet among them), the file in
// the documents folder under the store's title and the local minute, and what the merchant reads
// when it cannot be made. The program runs with a home and a time zone of the test's own, and with
// no session bus or default application, so that showing the file has nothing to start.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { tempDir } from '../../tools/lib/testing.mjs';
import { startShop, startSim } from './harness.mjs';

const HEADINGS = 'التاريخ,الحالة,الاسم,الهاتف,الولاية,البلدية,العنوان,المنتجات,الكمية,التوصيل,المجموع,ملاحظة';
const BOM = '\ufeff';
// Algeria: UTC+1 all year, as a POSIX rule.
const ZONE = 'CET-1';
const ZONE_OFFSET = 3600 * 1000;
const TITLE = 'Souk "Export": Alger';
const TITLE_IN_NAME = 'Souk -Export- Alger';

let sim, shop, home, exports, store, owner;
let nextAddress = 1;

const localMinute = (ms) => new Date(ms + ZONE_OFFSET).toISOString().slice(0, 16).replace('T', ' ');
const fileName = (title, ms = Date.now()) => `طلبات ${title} ${localMinute(ms).replace(':', '-')}.csv`;

// The name is the current minute's: start well inside one.
async function insideAMinute() {
  while (new Date().getSeconds() > 50) await sleep(1000);
}

async function order(body) {
  const answer = await sim.order('souk-export.pages.dev', body, `105.98.9.${nextAddress++}`);
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body.id;
}

const exportOrders = (id) => shop.post(`/api/sites/${id}/orders-export`);
const records = (text) => text.slice(BOM.length).split('\n');

before(async () => {
  home = tempDir('pralune-export-home-');
  exports = join(home, 'Documents', 'Pralune Vezed');
  sim = await startSim();
  shop = await startShop(sim, {
    HOME: home, TZ: ZONE, XDG_DATA_HOME: join(home, 'data'), XDG_DATA_DIRS: join(home, 'no-data'),
  });
  owner = await sim.accountWithToken();
  assert.equal((await shop.connect(owner.token)).status, 200);
  store = await shop.createStore(TITLE);
  const published = await shop.publish(store.id, 'souk-export');
  assert.equal(published.status, 200, JSON.stringify(published.body));
});

after(async () => {
  await shop?.stop();
  await sim?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe('the export of a store\'s orders', () => {
  test('a store without orders gives the headings alone', async () => {
    await insideAMinute();
    const answer = await exportOrders(store.id);
    assert.deepEqual(answer, { status: 200, body: { file: join(exports, fileName(TITLE_IN_NAME)) } });
    assert.equal(readFileSync(answer.body.file, 'utf8'), `${BOM}${HEADINGS}\n`);
  });

  test('orders newest first, local times, shoppers\' formulas shown as text', async () => {
    const item = store.items[0];
    const first = await order({
      name: '=HYPERLINK("http://evil.example","فتح")', phone: '0555 12 34 56', wilaya: '16', commune: '@SUM(1+1)',
      address: '-2+3, حي النصر\nعمارة 4', cart: [{ item: item.id, opt: item.options[0].id, qty: 2 }],
    });
    const second = await order({
      name: 'أمينة', phone: '+213 661 00 00 00', wilaya: '31', commune: 'وهران', address: '',
      cart: [{ item: item.id, opt: item.options[0].id, qty: 1 }],
    });
    assert.equal((await shop.post(`/api/sites/${store.id}/orders/${second}`, { status: 'confirmed', note: '+ اتصل مساءً' })).status, 200);
    const db = (await sim.databases()).find((d) => d.account === owner.account).uuid;
    const rows = Object.fromEntries((await sim.query(owner, db, 'SELECT * FROM orders')).map((r) => [r.id, r]));
    const [one, two] = [rows[first], rows[second]];

    await insideAMinute();
    const answer = await exportOrders(store.id);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.file, join(exports, fileName(TITLE_IN_NAME)));
    const text = readFileSync(answer.body.file, 'utf8');
    // One record per order: the address's line break stays inside its quoted field.
    assert.equal(text, BOM + [
      HEADINGS,
      `${localMinute(two.at)},مؤكد,أمينة,'+213661000000,${two.wilaya_name},وهران,,${two.product} × 1,1,${two.delivery},${two.total},'+ اتصل مساءً`,
      `${localMinute(one.at)},جديد,"'=HYPERLINK(""http://evil.example"",""فتح"")",'0555123456,${one.wilaya_name},'@SUM(1+1),` +
        `"'-2+3, حي النصر\nعمارة 4",${one.product} × 2,2,${one.delivery},${one.total},`,
      '',
    ].join('\n'));
  });

  test('two exports within a minute write one file, the second over the first', async () => {
    await insideAMinute();
    const first = await exportOrders(store.id);
    const before = readFileSync(first.body.file, 'utf8');
    await order({ name: 'Nadir', phone: '0770000000', wilaya: '16', commune: 'Kouba', cart: [{ item: store.items[0].id, opt: store.items[0].options[0].id }] });
    const second = await exportOrders(store.id);
    assert.equal(second.body.file, first.body.file);
    const after = readFileSync(second.body.file, 'utf8');
    assert.equal(records(after).length, records(before).length + 1);
    assert.ok(records(after)[1].includes('Nadir'));
    assert.deepEqual(readdirSync(exports).filter((name) => name === fileName(TITLE_IN_NAME) || name.endsWith('.tmp')),
      [fileName(TITLE_IN_NAME)], 'no temporary file is left');
  });

  test('a title of forbidden characters alone, and a store that is gone', async () => {
    const odd = await shop.createStore('<>:"/\\|?*');
    await insideAMinute();
    assert.deepEqual((await exportOrders(odd.id)).body, { file: join(exports, fileName('-')) });
    assert.equal((await shop.post(`/api/sites/${odd.id}/delete`)).status, 200);
    const gone = await exportOrders(odd.id);
    assert.deepEqual(gone.body, { file: join(exports, fileName('orders')) });
    assert.equal(readFileSync(gone.body.file, 'utf8'), `${BOM}${HEADINGS}\n`);
  });
});

describe('an export that cannot be made writes nothing', () => {
  test('Cloudflare failing: 502 with the sentence', async () => {
    const present = readdirSync(exports);
    await sim.arm({ path: '*/d1/database/*/query', status: 500, code: 7500, message: 'D1 en panne' });
    try {
      assert.deepEqual(await exportOrders(store.id), { status: 502, body: { error: 'Cloudflare: D1 en panne' } });
    } finally {
      await sim.disarm();
    }
    assert.deepEqual(readdirSync(exports), present);
  });

  test('a folder that cannot be made: 500 with the system\'s reason', async () => {
    rmSync(exports, { recursive: true });
    writeFileSync(exports, 'a file where the folder goes');
    try {
      const answer = await exportOrders(store.id);
      assert.equal(answer.status, 500);
      assert.ok(answer.body.error.startsWith('تعذّر حفظ الملف: '), answer.body.error);
      assert.ok(answer.body.error.includes('Pralune Vezed'), answer.body.error);
    } finally {
      rmSync(exports);
      mkdirSync(exports);
    }
  });

  test('no account: 400, and no folder is made', async () => {
    const alone = await startShop(sim, { HOME: home });
    try {
      rmSync(exports, { recursive: true });
      const local = await alone.createStore('Seul');
      assert.deepEqual(await alone.post(`/api/sites/${local.id}/orders-export`), { status: 400, body: { error: 'اربط حساب Cloudflare أولًا' } });
      assert.equal(existsSync(exports), false);
    } finally {
      await alone.stop();
    }
  });
});
