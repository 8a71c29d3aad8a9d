// Times the list of a store's orders at its cap, 2 000 orders of two or three lines each, through
// the program and the Cloudflare simulator (real SQLite through miniflare), and the same query sent
// to the simulator directly: the difference is the program's own share (the table check is done
// once a run, before the timing). Prints figures only.
// Run from the repository root after a release build (cmake -S . -B build -G Ninja
// -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRALUNE_TESTS=OFF -DPRALUNE_BENCH=ON && ninja -C build):
//   PRALUNE_EXE=build/pralune-vezed node bench/orders/list-bench.mjs
import { ORDERS_DB, startShop, startSim } from '../../tests/cloudflare/harness.mjs';

const ORDERS = 2000;
const ROUNDS = 30;
const WARM_UP = 3;
const LIST_SQL =
  'SELECT id, at, status, name, phone, wilaya, wilaya_name AS wilayaName, commune, address, qty, product, ' +
  'unit_price AS unitPrice, delivery, total, currency, note, page, items FROM orders WHERE site = ? ORDER BY at DESC LIMIT 2000';

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

async function timed(run) {
  const times = [];
  let bytes = 0;
  for (let i = 0; i < WARM_UP + ROUNDS; i += 1) {
    const started = process.hrtime.bigint();
    bytes = await run();
    if (i >= WARM_UP) times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return { median: median(times), bytes };
}

function orderValues(site, i) {
  const lines = Array.from({ length: 2 + (i % 2) }, (_, l) => ({
    item: `it${l}`, opt: `op${l}`, name: `قميص قطني رقم ${l + 1}`, option: l % 2 ? '' : 'مقاس L', variant: 0, qty: 1 + l, price: 2500 + 100 * l,
  }));
  return [
    `bench${String(i).padStart(7, '0')}`, site, 1741525500123 - 600000 * i, ['new', 'confirmed', 'shipped'][i % 3], 'أمينة بن علي',
    '0555123456', 16, 'الجزائر', 'باب الزوار', 'حي 5 جويلية، عمارة 3', 3, 'قميص قطني رقم 1 (مقاس L) + 1', 0, 600, 8300, 'دج', '',
    '105.98.7.1', 'souk.pages.dev', JSON.stringify(lines),
  ];
}

const sim = await startSim();
const shop = await startShop(sim);
try {
  const owner = await sim.accountWithToken();
  const connected = await shop.connect(owner.token);
  if (connected.status !== 200) throw new Error(`not connected: ${JSON.stringify(connected.body)}`);
  const db = (await sim.databases()).find((d) => d.account === owner.account && d.name === ORDERS_DB).uuid;
  const store = await shop.createStore('Souk', false);
  const columns = '(id, site, at, status, name, phone, wilaya, wilaya_name, commune, address, qty, product, unit_price, delivery, total, currency, note, ip, page, items)';
  // D1 binds at most 100 values to a statement: each batch of rows goes as one JSON parameter.
  const fields = columns.split(',').map((_, i) => `json_extract(value, '$[${i}]')`).join(', ');
  for (let from = 0; from < ORDERS; from += 100) {
    const batch = Array.from({ length: 100 }, (_, k) => orderValues(store.id, from + k));
    await sim.query(owner, db, `INSERT INTO orders ${columns} SELECT ${fields} FROM json_each(?)`, [JSON.stringify(batch)]);
  }

  const program = await timed(async () => {
    const { status, body } = await shop.get(`/api/sites/${store.id}/orders`);
    if (status !== 200 || body.length !== ORDERS) throw new Error(`list: ${status}, ${body.length} rows`);
    return JSON.stringify(body).length;
  });
  const direct = await timed(async () => {
    const rows = await sim.query(owner, db, LIST_SQL, [store.id]);
    if (rows.length !== ORDERS) throw new Error(`query: ${rows.length} rows`);
    return JSON.stringify(rows).length;
  });
  console.log(`orders list of ${ORDERS} orders, median of ${ROUNDS} rounds`);
  console.log(`through the program      ${program.median.toFixed(1)} ms   (${program.bytes} bytes of JSON)`);
  console.log(`D1 query alone           ${direct.median.toFixed(1)} ms   (the simulator's API, SQLite and its JSON)`);
  console.log(`the program's own share  ${(program.median - direct.median).toFixed(1)} ms   (its request to Cloudflare, reading the lines, its answer)`);
} finally {
  await shop.stop();
  await sim.stop();
}
