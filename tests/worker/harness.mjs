// Runs the order worker of a sample store in workerd (through miniflare) with a real D1 database and the
// store's static files, the way a published store runs it.
import { readFileSync } from 'node:fs';
import { Miniflare } from '../../tools/deps.mjs';

const fixture = (name) => new URL(name, import.meta.url);

export const template = readFileSync(new URL('../../src/orders/worker.js', import.meta.url), 'utf8');
export const sampleStore = JSON.parse(readFileSync(fixture('store.json'), 'utf8'));
const schema = readFileSync(fixture('schema.sql'), 'utf8');

const SCRIPT_ESCAPES = { '<': '\\u003c', '>': '\\u003e', '&': '\\u0026', '\u2028': '\\u2028', '\u2029': '\\u2029' };

// Same substitution the program makes at publish time.
export function buildWorker(config) {
  const json = JSON.stringify(config).replace(/[<>&\u2028\u2029]/g, (c) => SCRIPT_ESCAPES[c]);
  return template.replace('__CFG__', () => json);
}

export const ORIGIN = 'https://shop.example:8443';

export function workerOptions(config, { bindings = {}, database = true } = {}) {
  return {
    modules: true,
    script: buildWorker(config),
    compatibilityDate: '2025-01-01',
    bindings,
    d1Databases: database ? ['DB'] : [],
    assets: {
      directory: new URL('assets', import.meta.url).pathname,
      binding: 'ASSETS',
      // A Pages "_worker.js" sees every request first.
      routerConfig: { has_user_worker: true, invoke_user_worker_ahead_of_assets: true },
    },
  };
}

export async function createSchema(db) {
  for (const statement of schema.split(/;\s*\n/)) await db.prepare(statement).run();
}

let addressCounter = 0;
// A fresh client address per order keeps tests clear of each other's rate limit.
export function freshAddress() {
  addressCounter += 1;
  return `10.${(addressCounter >> 16) & 255}.${(addressCounter >> 8) & 255}.${addressCounter & 255}`;
}

export function validOrder(overrides = {}) {
  return {
    name: 'Amina Benali',
    phone: '0555 12 34 56',
    wilaya: '16',
    commune: 'Bab Ezzouar',
    address: 'Cité 200 logements, bt 4',
    website: '',
    cart: [{ item: 'cap2w8zk', opt: 'u1t6e4', qty: 1 }],
    lang: 'ar',
    ...overrides,
  };
}

export async function startStore({ config = sampleStore, bindings, database = true } = {}) {
  const mf = new Miniflare(workerOptions(config, { bindings, database }));
  const worker = await mf.getWorker();
  const db = database ? await mf.getD1Database('DB') : null;
  if (db) await createSchema(db);
  return new Store(mf, worker, db);
}

export class Store {
  constructor(mf, worker, db) {
    this.mf = mf;
    this.worker = worker;
    this.db = db;
  }

  // Requests go straight to the worker, so a client-address header is present only when a test sets one.
  async request(path, init = {}) {
    const response = await this.worker.fetch(ORIGIN + path, init);
    const text = await response.text();
    return { status: response.status, headers: response.headers, text, json: parseOrNull(text) };
  }

  // body: an object (sent as JSON) or a ready text; ip: the client address, null for none.
  post(body, { ip = freshAddress(), headers = {} } = {}) {
    const allHeaders = { 'content-type': 'application/json', ...headers };
    if (ip !== null) allHeaders['cf-connecting-ip'] = ip;
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return this.request('/api/order', { method: 'POST', headers: allHeaders, body: text });
  }

  row(id) {
    return this.db.prepare('SELECT * FROM orders WHERE id = ?1').bind(id).first();
  }

  countRows() {
    return this.db.prepare('SELECT count(*) AS n FROM orders').first('n');
  }

  dispose() {
    return this.mf.dispose();
  }
}

function parseOrNull(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// The texts a shopper reads, by language.
export const MESSAGES = {
  ar: {
    many: 'أرسلت طلبات كثيرة، سنتصل بك قريباً',
    fill: 'يرجى ملء الحقول المطلوبة ورقم هاتف صحيح',
    gone: 'أحد المنتجات في السلة لم يعد متوفراً، حدّث الصفحة',
    out: 'نفدت كمية: ',
    only: (label, left) => `المتوفر من ${label}: ${left} فقط`,
    empty: 'السلة فارغة',
  },
  fr: {
    many: 'Trop de commandes envoyées, nous vous appellerons bientôt',
    fill: 'Remplissez les champs obligatoires et un numéro valide',
    gone: "Un produit du panier n'est plus disponible, actualisez la page",
    out: 'Épuisé : ',
    only: (label, left) => `Disponible pour ${label} : ${left} seulement`,
    empty: 'Le panier est vide',
  },
  en: {
    many: 'Too many orders sent, we will call you soon',
    fill: 'Fill in the required fields and a valid phone number',
    gone: 'An item in your cart is no longer available, refresh the page',
    out: 'Sold out: ',
    only: (label, left) => `Only ${left} left of ${label}`,
    empty: 'Your cart is empty',
  },
};

export const FIXED = {
  notReady: 'المتجر غير جاهز لاستقبال الطلبات',
  tooLarge: 'طلب كبير جداً',
  malformed: 'طلب غير صالح',
  failed: 'تعذر حفظ الطلب، حاول مرة أخرى',
  postOnly: 'POST only',
};

// Cart entries of the sample store.
export const CART = {
  shirtM: { item: 'shirt7q2', opt: 'm4k2p9' }, // 1500, no limit
  shirtL: { item: 'shirt7q2', opt: 'l8x1c3' }, // 1700, 3 left, variant 501
  shirtXL: { item: 'shirt7q2', opt: 'x2n7v5' }, // sold out
  mug: { item: 'mug5h1rt', opt: 'd9s3a1' }, // 650, 55 left, variant 601, no label
  cap: { item: 'cap2w8zk', opt: 'u1t6e4' }, // 1250, no limit, no label
};

export function entry(kind, qty) {
  return qty === undefined ? { ...CART[kind] } : { ...CART[kind], qty };
}
