// What a publish takes from the Telegram link and the stock app: the project's configuration sent
// byte for byte with the bot token and chat, and the linked items' figures refreshed first.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startShop, startSim } from '../cloudflare/harness.mjs';
import { botToken, samplePhoto, startStock, startTelegram } from './fakes.mjs';

const TOKEN = botToken(7512345678);
const CHAT = '5550002';
const NOT_REFRESHED = 'لم نحدّث الكميات: ';
const CLOSED = 'افتح برنامج برلون مخزون على هذا الجهاز ثم حاول مجددًا';

const LAMP = { id: 21, name: 'مصباح', photo: 'lamp', variants: [{ id: 211, label: 'أبيض', price: 2500, available: 4 }, { id: 212, label: 'أسود', price: 2500, available: 1 }] };

let sim, telegram, stock, shop, owner, database;
before(async () => {
  [sim, telegram, stock] = await Promise.all([startSim(), startTelegram(), startStock()]);
  await telegram.defineBot(TOKEN, 'souk_orders_bot');
  await stock.setProducts([LAMP]);
  await stock.putPhoto('lamp', samplePhoto('headphones.jpg'));
  shop = await startShop(sim, { PRALUNEPAGES_TELEGRAM: telegram.base, PRALUNEPAGES_STOCK_DATA: stock.dataDir });
  owner = await sim.accountWithToken({ name: 'Boutique' });
  assert.equal((await shop.connect(owner.token)).status, 200);
  database = (await sim.databases()).find((d) => d.account === owner.account).uuid;
});
after(async () => {
  await shop?.stop();
  await Promise.all([sim?.stop(), telegram?.stop(), stock?.stop()]);
});

// The configuration body of the publish's one PATCH of its project, as the simulator received it.
async function configurationSent(since, project) {
  const patches = await sim.requests(since, { method: 'PATCH', path: `*/pages/projects/${project}` });
  assert.equal(patches.length, 1);
  return patches[0];
}

const expectedConfiguration = (tgChat, tgToken) => {
  const config = {
    compatibility_date: '2025-09-01',
    d1_databases: { DB: { id: database } },
    env_vars: { TG_CHAT: { type: 'plain_text', value: tgChat }, TG_TOKEN: tgToken === null ? null : { type: 'secret_text', value: tgToken } },
  };
  return { deployment_configs: { preview: config, production: config } };
};

describe('the Telegram link reaches the project exactly', () => {
  let store;
  before(async () => {
    store = await shop.createStore('Souk Telegram');
    assert.equal((await shop.linkBot(TOKEN)).status, 200);
  });

  test('a bot without a chat removes TG_TOKEN', async () => {
    const since = await sim.lastSeq();
    assert.equal((await shop.publish(store.id, 'souk-telegram')).status, 200);
    const patch = await configurationSent(since, 'souk-telegram');
    assert.equal(patch.contentType, 'application/json');
    assert.equal(JSON.stringify(patch.body), JSON.stringify(expectedConfiguration('', null)));
  });

  test('a linked chat sends the whole 46-character token as a secret', async () => {
    assert.equal(TOKEN.length, 46);
    await telegram.write(TOKEN, { id: Number(CHAT), type: 'private', first_name: 'Amina' });
    assert.equal((await shop.detectChat()).status, 200);
    for (let publish = 0; publish < 3; publish++) {
      const since = await sim.lastSeq();
      assert.equal((await shop.publish(store.id, '')).status, 200);
      const patch = await configurationSent(since, 'souk-telegram');
      assert.equal(JSON.stringify(patch.body), JSON.stringify(expectedConfiguration(CHAT, TOKEN)));
    }
    const project = (await sim.projects()).find((p) => p.name === 'souk-telegram');
    assert.equal(project.deployment_configs.production.env_vars.TG_CHAT.value, CHAT);
    assert.equal(project.deployment_configs.production.env_vars.TG_TOKEN.type, 'secret_text');
  });

  test('switching the link off removes the token and empties the chat', async () => {
    assert.equal((await shop.linkBot('')).status, 200);
    const since = await sim.lastSeq();
    assert.equal((await shop.publish(store.id, '')).status, 200);
    assert.equal(JSON.stringify((await configurationSent(since, 'souk-telegram')).body), JSON.stringify(expectedConfiguration('', null)));
    assert.ok(!('TG_TOKEN' in (await sim.projects()).find((p) => p.name === 'souk-telegram').deployment_configs.production.env_vars));
  });
});

describe('linked items are refreshed from the stock app first', () => {
  let store, lamp;
  before(async () => {
    store = await shop.createStore('Souk Stock', false);
    const imported = await shop.importStock(store.id, [21]);
    assert.equal(imported.status, 200, JSON.stringify(imported.body));
    [lamp] = imported.body.site.store.items;
  });

  const figures = async () => (await shop.store(store.id)).items[0].options.map((o) => o.stock);

  test('the new figures are published, with an empty note', async () => {
    await stock.setProducts([{ ...LAMP, variants: [{ ...LAMP.variants[0], available: 9 }, { ...LAMP.variants[1], available: 0 }] }]);
    const answer = await shop.publish(store.id, 'souk-stock');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.stockNote, '');
    assert.deepEqual(answer.body.store.items[0].options.map((o) => o.stock), [9, 0]);
    assert.ok(answer.body.store.stockSynced > 0);
    assert.equal(answer.body.dirty, false, 'the refresh is part of what was published');
    const page = await sim.site('souk-stock.pages.dev', `/p/${lamp.id}/`);
    assert.equal(page.status, 200);
  });

  test('a closed app only leaves a note; the store is published as it stands', async () => {
    await stock.setApp({ open: false });
    try {
      const before = await figures();
      const answer = await shop.publish(store.id, '');
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body.stockNote, NOT_REFRESHED + CLOSED);
      assert.deepEqual(await figures(), before);
    } finally {
      await stock.setApp({ open: true });
    }
  });

  test('without the stock app there is nothing to refresh and no note', async () => {
    await stock.removeConnection();
    await stock.clearRequests();
    try {
      const answer = await shop.publish(store.id, '');
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body.stockNote, '');
      assert.deepEqual(await stock.requests(), []);
    } finally {
      await stock.writeConnection();
    }
  });

  test('a store without linked items does not ask the app', async () => {
    const plain = await shop.createStore('Sans stock');
    await stock.clearRequests();
    const answer = await shop.publish(plain.id, 'sans-stock');
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.stockNote, '');
    assert.deepEqual(await stock.requests(), []);
  });
});
