// Sends the order worker of the sample store (workerd through miniflare, with a real D1 database)
// random and mutated order posts for a bounded time, one at a time, and fails on any answer of
// status 500, any request that breaks, any answer that is not the worker's JSON, and any row stored
// for a post that was not answered with a new order.
//
//   node tests/fuzz/worker_body.mjs SECONDS [SEED]
//
// Not part of scripts/test. The posts behind any finding are written to a file in the temporary
// folder, named after the seed. Needs build-test/tests/worker_script (or PRALUNE_WORKER_SCRIPT).
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CART, ORIGIN, startStores, validOrder } from '../worker/harness.mjs';

const seconds = Number(process.argv[2]);
if (!(seconds > 0)) {
  console.error('usage: node tests/fuzz/worker_body.mjs SECONDS [SEED]');
  process.exit(2);
}
const seed = Number(process.argv[3] ?? Math.floor(Math.random() * 2 ** 32)) >>> 0;

// mulberry32: small, fast and reproducible from the seed.
let state = seed;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const chance = (p) => random() < p;

const ODD_TEXTS = [
  '', ' ', '0', '-1', '1e309', 'NaN', 'Infinity', '__proto__', 'constructor', 'toString', 'hasOwnProperty',
  '\u0000', '\ud800', '\udfff😀', '\u2028', '٠٥٥٥١٢٣٤٥٦', '16', '0555123456', '+213 555 12 34 56', 'x'.repeat(400),
  '<script>alert(1)</script>', "'; DROP TABLE orders; --", '%s %d', 'a'.repeat(16), 'Z'.repeat(64), 'a'.repeat(65),
];
const ODD_NUMBERS = [0, -0, 1, -1, 0.5, 2.9, 50, 51, 1e21, -1e21, 1.7976931348623157e308, 5e-324, 2 ** 53, -(2 ** 53) - 2];
const MEMBERS = ['name', 'phone', 'wilaya', 'commune', 'address', 'website', 'cart', 'lang', 'key', '__proto__', 'constructor'];
// Names for the members of random objects: the order's own, the cart entries', and those that
// change how a value turns into text.
const KEYS = [...MEMBERS, 'item', 'opt', 'qty', 'toString', 'valueOf', 'toJSON'];

function randomText() {
  if (chance(0.5)) return pick(ODD_TEXTS);
  const length = below(chance(0.1) ? 2000 : 24);
  let text = '';
  for (let i = 0; i < length; i += 1) text += String.fromCharCode(chance(0.8) ? 32 + below(95) : below(0x10000));
  return text;
}

function randomValue(depth = 0) {
  const kinds = depth > 4 ? 5 : 7;
  switch (below(kinds)) {
    case 0: return null;
    case 1: return chance(0.5);
    case 2: return pick(ODD_NUMBERS);
    case 3: return random() * 10 ** below(30) * (chance(0.5) ? 1 : -1);
    case 4: return randomText();
    case 5: return Array.from({ length: below(6) }, () => randomValue(depth + 1));
    default: {
      const member = () => [chance(0.5) ? pick(KEYS) : randomText(), randomValue(depth + 1)];
      return Object.fromEntries(Array.from({ length: below(6) }, member));
    }
  }
}

function randomEntry() {
  if (chance(0.1)) return randomValue(2);
  const entry = { ...pick(Object.values(CART)), qty: chance(0.5) ? 1 + below(60) : randomValue(3) };
  if (chance(0.2)) entry[pick(['item', 'opt', 'qty'])] = randomValue(3);
  if (chance(0.1)) delete entry[pick(['item', 'opt', 'qty'])];
  return entry;
}

// A valid order with a few members replaced, dropped or added.
function mutatedOrder() {
  const order = validOrder({ cart: Array.from({ length: 1 + below(chance(0.1) ? 45 : 4) }, randomEntry) });
  if (chance(0.5)) order.key = chance(0.8) ? randomKey() : randomValue(2);
  for (let n = below(3); n > 0; n -= 1) {
    const name = pick(MEMBERS);
    if (chance(0.3)) delete order[name];
    else order[name] = randomValue(1);
  }
  if (chance(0.7)) order.website = '';
  return order;
}

const KEY_CHARACTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-';
const usedKeys = [];
function randomKey() {
  if (usedKeys.length && chance(0.3)) return pick(usedKeys);
  const key = Array.from({ length: 16 + below(49) }, () => pick(KEY_CHARACTERS)).join('');
  usedKeys.push(key);
  return key;
}

// Byte-level damage to a JSON text: cuts, flips, insertions, repeats and deep nesting.
function damaged(text) {
  const at = below(text.length + 1);
  switch (below(6)) {
    case 0: return text.slice(0, at);
    case 1: return text.slice(0, at) + String.fromCharCode(below(256)) + text.slice(at + 1);
    case 2: return text.slice(0, at) + pick(['{', '}', '[', ']', '"', ',', ':', '\\', 'null', '1e999', '\u0000']) + text.slice(at);
    case 3: return text.slice(0, at) + text.slice(at, at + below(200)).repeat(1 + below(5)) + text.slice(at);
    case 4: {
      const depth = 1 + below(20000);
      return `{"cart":${'['.repeat(depth)}${']'.repeat(chance(0.5) ? depth : below(depth))}}`;
    }
    default: return text.slice(0, at) + text.slice(at + 1 + below(20));
  }
}

function randomBody() {
  switch (below(4)) {
    case 0: return JSON.stringify(randomValue());
    case 1: return damaged(JSON.stringify(mutatedOrder()));
    case 2: return chance(0.05) ? JSON.stringify(mutatedOrder()) + ' '.repeat(30000) : JSON.stringify(mutatedOrder());
    default: return mutatedOrder();
  }
}

// Always some address: Cloudflare always sends one, and the worker tests cover its absence.
function randomAddress() {
  switch (below(5)) {
    case 0: return `${below(256)}.${below(256)}.${below(256)}.${below(256)}`;
    case 1: return `2001:db8:${below(65536).toString(16)}::${below(65536).toString(16)}`;
    case 2: return `::ffff:${below(256)}.${below(256)}.${below(256)}.${below(256)}`;
    case 3: return pick(['::', '::1', '1::2::3', ':::', '1:2:3:4:5:6:7:8:9', 'fe80::1%eth0', '::ffff:999.1.1.1', 'x', '']);
    default: return randomText().replace(/[^\x21-\x7e]/g, '');
  }
}

function randomHeaders() {
  const headers = {};
  if (chance(0.15)) {
    headers['content-type'] = pick(['text/plain', 'application/x-www-form-urlencoded', 'multipart/form-data; boundary=x', '',
      'application/json; charset=utf-8', 'APPLICATION/JSON', 'application/json;', 'application/jsonx', ' application/json ']);
  }
  if (chance(0.1)) headers.origin = pick([ORIGIN, 'https://evil.example', 'null', 'http://shop.example:8443', `${ORIGIN}/`]);
  if (chance(0.1)) headers['sec-fetch-site'] = pick(['same-origin', 'none', 'same-site', 'cross-site', '', 'SAME-ORIGIN']);
  return headers;
}

const findings = [];
const statuses = {};
let sent = 0;

function report(what, request, detail = '') {
  findings.push({ what, detail, request });
  console.error(`finding: ${what} ${detail}\n  ${JSON.stringify(request).slice(0, 300)}`);
}

// Reads the store's table from inside the runtime. Through miniflare's binding proxy every read
// waits on a synchronous call, which now and then loses its answer after thousands of them.
const TABLE_READER = `export default {
  async fetch(request, env) {
    const { sql, params } = await request.json();
    return Response.json(await env.DB.prepare(sql).bind(...params).first());
  },
};`;

async function firstRow(table, sql, params = []) {
  const answer = await table.mf.dispatchFetch('http://table/', {
    method: 'POST',
    headers: { 'MF-Route-Override': table.name },
    body: JSON.stringify({ sql, params }),
  });
  return answer.json();
}

const countRows = async (table) => (await firstRow(table, 'SELECT count(*) AS n FROM orders')).n;

// What a post may do to the table: only an answer with a new id stores a row, exactly one.
async function check(store, table, request, seenIds) {
  const before = await countRows(table);
  let answer;
  try {
    answer = await store.post(request.body, { ip: request.ip, headers: request.headers });
  } catch (error) {
    return report('the request broke', request, String(error?.stack ?? error));
  }
  sent += 1;
  statuses[answer.status] = (statuses[answer.status] ?? 0) + 1;
  const added = (await countRows(table)) - before;
  if (answer.status === 500) return report('status 500', request, answer.text);
  if (answer.headers.get('content-type') !== 'application/json; charset=utf-8' || answer.json === null) {
    return report('an answer that is not the worker\'s JSON', request, `${answer.status} ${answer.text.slice(0, 200)}`);
  }
  const id = answer.status === 200 ? answer.json.id : undefined;
  const isNew = id !== undefined && !seenIds.has(id);
  if (added !== (isNew ? 1 : 0)) return report(`${added} rows stored`, request, `${answer.status} ${answer.text}`);
  if (id !== undefined) seenIds.add(id);
  if (isNew) await checkRow(table, id, request);
}

async function checkRow(table, id, request) {
  const row = await firstRow(table, 'SELECT * FROM orders WHERE id = ?1', [id]);
  const lines = JSON.parse(row.items);
  const bad = [
    !/^[0-9a-f]{12}$/.test(row.id) && 'id',
    !/^[0-9+]*$/.test(row.phone) && 'phone',
    (lines.length < 1 || lines.length > 30) && 'line count',
    lines.some((line) => !Number.isInteger(line.qty) || line.qty < 1 || line.qty > 50) && 'line quantity',
    row.qty !== lines.reduce((sum, line) => sum + line.qty, 0) && 'total quantity',
    typeof row.ip_net !== 'string' && 'address group',
  ].filter(Boolean);
  if (bad.length) report(`stored row with a wrong ${bad.join(', ')}`, request, JSON.stringify(row));
}

const { stores, dispose } = await startStores({
  store: {},
  table: { script: TABLE_READER, database: 'store', schema: false },
});
const { store, table } = stores;
const seenIds = new Set();
const deadline = Date.now() + seconds * 1000;
console.log(`seed ${seed}, ${seconds} s`);
try {
  while (Date.now() < deadline && findings.length < 20) {
    await check(store, table, { body: randomBody(), ip: randomAddress(), headers: randomHeaders() }, seenIds);
  }
} finally {
  await dispose();
}
const counts = Object.entries(statuses).map(([status, n]) => `${status}: ${n}`).join(', ');
console.log(`${sent} posts (${counts}), ${seenIds.size} orders stored, ${findings.length} findings`);
if (findings.length) {
  const file = join(tmpdir(), `worker_body-${seed}.json`);
  writeFileSync(file, JSON.stringify(findings, null, 1));
  console.log(`the posts that found something: ${file}`);
}
process.exit(findings.length ? 1 : 0);
