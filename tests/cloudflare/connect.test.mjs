// Connecting the merchant's Cloudflare account with a token: finding the account, proving both
// permissions, finding or creating the orders database and bringing its table up to date.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ORDERS_DB, newAccountID, startShop, startSim } from './harness.mjs';

const ORDER_COLUMNS = ['id', 'site', 'at', 'status', 'name', 'phone', 'wilaya', 'wilaya_name', 'commune', 'address',
  'qty', 'product', 'unit_price', 'delivery', 'total', 'currency', 'note', 'ip', 'page', 'items', 'ip_net', 'order_key'];
const NO_ACCOUNT = 'لم نجد رقم حسابك (Account ID). افتح dash.cloudflare.com وانسخ رابط الصفحة، أو الصق الرقم في خانة Account ID.';
const BAD_ACCOUNT_ID = 'Account ID غير صحيح (32 حرفًا)';
const BAD_TOKEN = 'مفتاح Cloudflare غير صحيح. انسخه مرة أخرى كاملًا.';
const NO_PAGES = 'المفتاح لا يملك صلاحية «Cloudflare Pages: Edit». أنشئه من جديد كما في الشرح.';
const NO_D1 = 'المفتاح لا يملك صلاحية «D1: Edit» (لحفظ الطلبات). أنشئه من جديد كما في الشرح.';

let sim, shop;
before(async () => {
  sim = await startSim();
  shop = await startShop(sim);
});
after(async () => {
  await shop?.stop();
  await sim?.stop();
});

const databasesOf = async (account) => (await sim.databases()).filter((d) => d.account === account);
const columnsOf = async (owner, db) =>
  (await sim.query(owner, db, "SELECT name FROM pragma_table_info('orders')")).map((row) => row.name);
const indexOf = async (owner, db, name) =>
  (await sim.query(owner, db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", [name]))[0]?.sql ?? '';

test('disconnecting with an empty token succeeds although no account was ever connected', async () => {
  assert.deepEqual(await shop.connect('  ', ''), { status: 200, body: { ok: true } });
});

describe('finding the account', () => {
  test('a token listing one account is tied to it, with its name', async () => {
    const owner = await sim.accountWithToken({ name: 'Boutique Amina' });
    const answer = await shop.connect(owner.token);
    assert.deepEqual(answer, { status: 200, body: { accountId: owner.account, accountName: 'Boutique Amina' } });
  });

  test('an account reached only through a membership is found', async () => {
    const owner = await sim.accountWithToken({ name: 'Membre', reach: 'memberships' });
    const answer = await shop.connect(owner.token);
    assert.deepEqual(answer, { status: 200, body: { accountId: owner.account, accountName: 'Membre' } });
  });

  test('of the accounts listed to a token, the one it is a member of is taken', async () => {
    const [foreign, mine] = [newAccountID(), newAccountID()];
    await sim.addAccount(foreign, 'Ailleurs');
    await sim.addAccount(mine, 'Mienne');
    await sim.defineToken({ token: `listed-${mine}`, listed: [foreign], accounts: [mine] });
    const answer = await shop.connect(`listed-${mine}`);
    assert.deepEqual(answer, { status: 200, body: { accountId: mine, accountName: 'Mienne' } });
    assert.equal((await databasesOf(foreign)).length, 0);
  });

  test('a token owned by an account, which cannot read memberships, takes the account listed to it', async () => {
    const account = newAccountID();
    await sim.addAccount(account, 'Compte');
    await sim.defineToken({ token: `owned-${account}`, accounts: [account], accountOwned: true });
    assert.deepEqual(await shop.connect(`owned-${account}`), { status: 200, body: { accountId: account, accountName: 'Compte' } });
  });

  test('a token that is a member of two accounts is asked which one, and connects to the one given', async () => {
    const [first, second] = [newAccountID(), newAccountID()];
    await sim.addAccount(first, 'Premier');
    await sim.addAccount(second, 'Second');
    await sim.defineToken({ token: `several-${first}`, accounts: [first, second] });
    assert.deepEqual(await shop.connect(`several-${first}`), { status: 409, body: { error: NO_ACCOUNT } });
    assert.equal((await databasesOf(first)).length + (await databasesOf(second)).length, 0, 'nothing was made in either');
    const answer = await shop.connect(`several-${first}`, second);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.accountId, second);
  });

  test('a working token that reaches no account asks for the account id (409)', async () => {
    await sim.defineToken({ token: 'no-account-token-1' });
    assert.deepEqual(await shop.connect('no-account-token-1'), { status: 409, body: { error: NO_ACCOUNT } });
    await sim.arm({ method: 'GET', path: '*/memberships', status: 500, code: 1, message: 'Panne' });
    assert.deepEqual(await shop.connect('no-account-token-1'), { status: 409, body: { error: NO_ACCOUNT } },
      'a failing membership listing counts as no account');
    assert.deepEqual(await sim.admin.get('/faults'), [], 'the memberships were asked for');
  });

  test('with the account id given, the token is checked with two requests only', async () => {
    const owner = await sim.accountWithToken({ reach: 'memberships' });
    const since = await sim.lastSeq();
    const answer = await shop.connect(owner.token, owner.account);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.accountId, owner.account);
    const log = await sim.requests(since);
    assert.ok(log.every((r) => !/\/(accounts|memberships)$/.test(r.path)), 'no account listing');
    const verify = log.slice(0, log.findIndex((r) => r.query.includes(`name=${ORDERS_DB}`)));
    assert.deepEqual(verify.map((r) => `${r.method} ${r.path}${r.query}`), [
      `GET /client/v4/accounts/${owner.account}/pages/projects?per_page=1`,
      `GET /client/v4/accounts/${owner.account}/d1/database?per_page=10`,
    ]);
  });

  const accepted = [
    ['a dashboard address', (id) => `  https://dash.cloudflare.com/${id}/workers-and-pages  `],
    ['the id in capitals', (id) => id.toUpperCase()],
  ];
  for (const [name, typed] of accepted) {
    test(`the account id field accepts ${name}`, async () => {
      const owner = await sim.accountWithToken({ reach: 'memberships' });
      const answer = await shop.connect(owner.token, typed(owner.account));
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body.accountId, owner.account);
    });
  }
});

describe('refusals', () => {
  let owner;
  before(async () => {
    owner = await sim.accountWithToken();
    await sim.defineToken({ token: 'no-pages-token-1', accounts: [owner.account], pages: false });
    await sim.defineToken({ token: 'no-d1-token-0001', accounts: [owner.account], d1: false });
    assert.equal((await shop.connect(owner.token)).status, 200);
  });

  const cases = [
    { name: 'an account id of 31 characters', token: () => owner.token, account: () => owner.account.slice(1), status: 400, error: BAD_ACCOUNT_ID, sent: false },
    { name: 'an account id with a letter beyond f', token: () => owner.token, account: () => `g${owner.account.slice(1)}`, status: 400, error: BAD_ACCOUNT_ID, sent: false },
    { name: 'an unknown token', token: () => 'never-defined-token', account: () => '', status: 400, error: BAD_TOKEN, sent: true },
    // With the account id given there is no listing: the Pages check is the first to be refused.
    { name: 'an unknown token with the account id', token: () => 'never-defined-token', account: () => owner.account, status: 400, error: NO_PAGES, sent: true },
    { name: 'a token without the Pages permission', token: () => 'no-pages-token-1', account: () => '', status: 400, error: NO_PAGES, sent: true },
    { name: 'a token without the D1 permission', token: () => 'no-d1-token-0001', account: () => '', status: 400, error: NO_D1, sent: true },
  ];
  for (const c of cases) {
    test(`${c.name} is refused`, async () => {
      const since = await sim.lastSeq();
      assert.deepEqual(await shop.connect(c.token(), c.account()), { status: c.status, body: { error: c.error } });
      const log = await sim.requests(since);
      if (c.sent) assert.ok(log.every((r) => r.method === 'GET'), 'nothing is created for a refused token');
      else assert.deepEqual(log, [], 'a malformed account id is refused before Cloudflare is asked');
      const config = readFileSync(join(shop.dataDir, 'config.json'), 'utf8');
      assert.ok(config.includes(owner.account), 'the account connected before stays connected');
    });
  }
});

describe('Cloudflare failing while connecting', () => {
  let earlier;
  before(async () => {
    earlier = await sim.accountWithToken();
    assert.equal((await shop.connect(earlier.token)).status, 200);
  });

  const DB_FAILED = 'تعذّر إنشاء قاعدة الطلبات: ';
  const fail = (method, path) => ({ method, path, status: 500, code: 7000, message: 'Panne' });
  // A fault with only a delay lets an earlier request of the same kind through.
  const pass = (method, path) => ({ method, path, delayMs: 1 });
  const cases = [
    ['the account listing', [fail('GET', '*/accounts')], 'Cloudflare: Panne'],
    ['the D1 permission check', [fail('GET', '*/d1/database')], 'Cloudflare: Panne'],
    ['the database lookup', [pass('GET', '*/d1/database'), fail('GET', '*/d1/database')], `${DB_FAILED}Cloudflare: Panne`],
    ['the database creation', [fail('POST', '*/d1/database')], `${DB_FAILED}Cloudflare: Panne`],
    ['the table creation', [fail('POST', '*/query')], `${DB_FAILED}Cloudflare: Panne`],
    ['the table check', [pass('POST', '*/query'), fail('POST', '*/query')], `${DB_FAILED}Cloudflare: Panne`],
  ];
  for (const [name, faults, error] of cases) {
    test(`${name} fails: the earlier account stays connected`, async () => {
      const owner = await sim.accountWithToken();
      for (const fault of faults) await sim.arm(fault);
      try {
        assert.deepEqual(await shop.connect(owner.token), { status: 400, body: { error } });
        assert.deepEqual(await sim.admin.get('/faults'), [], 'every armed request was sent');
      } finally {
        await sim.disarm();
      }
      const config = readFileSync(join(shop.dataDir, 'config.json'), 'utf8');
      assert.ok(config.includes(earlier.account) && !config.includes(owner.account));
    });
  }
});

describe('request bodies', () => {
  const BAD_REQUEST = 'طلب غير صالح';
  const cases = [
    ['connect', '/api/keys/cloudflare', []],
    ['connect', '/api/keys/cloudflare', 'token'],
    ['connect', '/api/keys/cloudflare', { token: 5 }],
    ['connect', '/api/keys/cloudflare', { token: 'x', accountId: ['a'] }],
    ['publish', '/api/sites/{id}/publish', { project: 5 }],
    ['publish', '/api/sites/{id}/publish', ['souk']],
  ];
  let store;
  before(async () => {
    store = await shop.createStore('Corps');
  });
  for (const [route, path, body] of cases) {
    test(`${route} refuses ${JSON.stringify(body)}`, async () => {
      assert.deepEqual(await shop.post(path.replace('{id}', store.id), body), { status: 400, body: { error: BAD_REQUEST } });
    });
  }

  test('member names are read without regard to case', async () => {
    const owner = await sim.accountWithToken({ reach: 'memberships' });
    const answer = await shop.post('/api/keys/cloudflare', { TOKEN: owner.token, AccountID: owner.account });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.accountId, owner.account);
  });
});

describe('the orders database', () => {
  test('is created with the orders table and its index, once per account', async () => {
    const owner = await sim.accountWithToken();
    for (let round = 0; round < 2; round++) assert.equal((await shop.connect(owner.token)).status, 200);
    const databases = await databasesOf(owner.account);
    assert.deepEqual(databases.map((d) => d.name), [ORDERS_DB]);
    const [{ uuid }] = databases;
    assert.deepEqual(await columnsOf(owner, uuid), ORDER_COLUMNS);
    assert.match(await indexOf(owner, uuid, 'orders_site_at'), /ON orders\s*\(\s*site\s*,\s*at\s*\)/i);
    assert.match(await indexOf(owner, uuid, 'orders_site_key'), /^CREATE UNIQUE INDEX .*ON orders\s*\(\s*site\s*,\s*order_key\s*\)/i);
  });

  test('is found by its exact name only', async () => {
    const owner = await sim.accountWithToken();
    const old = await sim.cf('POST', `/accounts/${owner.account}/d1/database`, owner.token, { name: `${ORDERS_DB}-old` });
    assert.equal(old.status, 200);
    assert.equal((await shop.connect(owner.token)).status, 200);
    const databases = await databasesOf(owner.account);
    assert.deepEqual(databases.map((d) => d.name).sort(), [ORDERS_DB, `${ORDERS_DB}-old`]);
    assert.deepEqual(await columnsOf(owner, old.body.result.uuid), [], 'the other database is left alone');
  });

  // Tables as earlier versions made them, each holding an order.
  const OLD_COLUMNS = ORDER_COLUMNS.slice(0, ORDER_COLUMNS.indexOf('items')).map((c) => (c === 'id' ? 'id TEXT PRIMARY KEY' : `${c} TEXT`));
  const earlierTables = [
    {
      what: 'from before order lines',
      create: `CREATE TABLE orders (${OLD_COLUMNS.join(', ')})`,
      upgrade: [
        'ALTER TABLE orders ADD COLUMN items TEXT',
        'ALTER TABLE orders ADD COLUMN ip_net TEXT',
        'ALTER TABLE orders ADD COLUMN order_key TEXT',
        'CREATE UNIQUE INDEX IF NOT EXISTS orders_site_key ON orders(site, order_key)',
      ],
    },
    {
      what: 'from before order keys',
      create:
        "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, site TEXT NOT NULL, at INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'new', " +
        'name TEXT, phone TEXT, wilaya INTEGER, wilaya_name TEXT, commune TEXT, address TEXT, qty INTEGER, product TEXT, unit_price INTEGER, ' +
        "delivery INTEGER, total INTEGER, currency TEXT, note TEXT DEFAULT '', ip TEXT, page TEXT, items TEXT);\n" +
        'CREATE INDEX IF NOT EXISTS orders_site_at ON orders(site, at)',
      upgrade: [
        'ALTER TABLE orders ADD COLUMN ip_net TEXT',
        'ALTER TABLE orders ADD COLUMN order_key TEXT',
        'CREATE UNIQUE INDEX IF NOT EXISTS orders_site_key ON orders(site, order_key)',
      ],
    },
  ];
  for (const { what, create, upgrade } of earlierTables) {
    test(`an orders table ${what} gains what it lacks in one query, keeping its rows`, async () => {
      const owner = await sim.accountWithToken();
      const { body } = await sim.cf('POST', `/accounts/${owner.account}/d1/database`, owner.token, { name: ORDERS_DB });
      const db = body.result.uuid;
      await sim.query(owner, db, create);
      await sim.query(owner, db, "INSERT INTO orders (id, site, at, product) VALUES ('0123456789ab', 'shop1', 5, 'Sac')");
      const since = await sim.lastSeq();
      assert.equal((await shop.connect(owner.token)).status, 200);
      const changes = (await sim.requests(since, { path: '*/query' })).filter((r) => /ALTER TABLE|CREATE UNIQUE/i.test(r.body?.sql ?? ''));
      assert.deepEqual(changes.map((r) => r.body), [{ sql: upgrade.join(';\n') }]);
      assert.deepEqual(await columnsOf(owner, db), ORDER_COLUMNS);
      assert.match(await indexOf(owner, db, 'orders_site_key'), /^CREATE UNIQUE INDEX/i);
      assert.deepEqual(await sim.query(owner, db, 'SELECT id, site, product, ip_net, order_key FROM orders'),
        [{ id: '0123456789ab', site: 'shop1', product: 'Sac', ip_net: null, order_key: null }]);
    });
  }

  test('a current table is checked and not altered', async () => {
    const owner = await sim.accountWithToken();
    assert.equal((await shop.connect(owner.token)).status, 200);
    const since = await sim.lastSeq();
    assert.equal((await shop.connect(owner.token)).status, 200);
    const queries = (await sim.requests(since, { path: '*/query' })).map((r) => r.body.sql);
    assert.ok(queries.some((q) => /pragma_table_info\('orders'\)/.test(q)), 'the schema is checked');
    assert.ok(!queries.some((q) => /ALTER TABLE/i.test(q)), 'nothing to add');
  });
});

describe('the token at rest', () => {
  test('is kept in neither config.json nor the log in the clear; disconnecting forgets the account', async () => {
    const owner = await sim.accountWithToken({ name: 'Secret Shop' });
    assert.equal((await shop.connect(owner.token)).status, 200);
    const config = readFileSync(join(shop.dataDir, 'config.json'), 'utf8');
    assert.ok(config.includes(owner.account), 'the account is stored');
    assert.ok(!config.includes(owner.token), 'config.json holds the token in the clear');
    const log = readFileSync(join(shop.dataDir, 'pralunepages.log'), 'utf8');
    assert.ok(!log.includes(owner.token), 'the log holds the token');
    const connected = await shop.get('/api/state');
    assert.deepEqual(connected.body.cloudflare, { accountId: owner.account, accountName: 'Secret Shop' });
    assert.ok(!JSON.stringify(connected.body).includes(owner.token), 'the state record holds the token');

    assert.deepEqual(await shop.connect('', owner.account), { status: 200, body: { ok: true } });
    assert.equal((await shop.get('/api/state')).body.cloudflare, null);
    const cleared = readFileSync(join(shop.dataDir, 'config.json'), 'utf8');
    assert.ok(!cleared.includes(owner.account), 'the account is forgotten');
    assert.equal((await databasesOf(owner.account)).length, 1, 'the orders database stays in the account');
    const store = await shop.createStore('Souk');
    assert.deepEqual(await shop.publish(store.id, 'souk'), { status: 400, body: { error: 'اربط حساب Cloudflare أولًا' } });
  });
});

test('the clipboard watch keeps waiting while there is no token to read', async () => {
  // Headless, the clipboard reads as empty text.
  assert.deepEqual(await shop.post('/api/keys/cloudflare/clipboard'), { status: 200, body: { waiting: true, needAccount: false } });
});
