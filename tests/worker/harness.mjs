// Runs the order worker of a sample store in workerd (through miniflare) with a real D1 database and the
// store's static files, the way a published store runs it.
import { Miniflare } from '../../tools/deps.mjs';
import { buildWorker, sampleScript, sampleStore, schema } from './build.mjs';

export { buildWorker, sampleStore };

export const ORIGIN = 'https://shop.example:8443';

// spec: { config, bindings, database, script } where database is the id of the D1 database bound as DB, null
// for none, and script, when given, runs in place of the store's worker.
function workerOptions(name, { config = sampleStore, bindings = {}, database = name, script }) {
  return {
    name,
    modules: true,
    script: script ?? (config === sampleStore ? sampleScript : buildWorker(config)),
    compatibilityDate: '2025-01-01',
    bindings,
    d1Databases: database === null ? [] : { DB: database },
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

// Starts one workerd holding a store per entry of specs (name → spec); spec.schema false leaves the database bare.
export async function startStores(specs) {
  const names = Object.keys(specs);
  const mf = new Miniflare({ workers: names.map((name) => workerOptions(name, specs[name])) });
  const stores = {};
  for (const name of names) {
    const db = specs[name].database === null ? null : await mf.getD1Database('DB', name);
    if (db && specs[name].schema !== false) await createSchema(db);
    stores[name] = new Store(mf, name, await mf.getWorker(name), db);
  }
  return { stores, dispose: () => mf.dispose() };
}

export async function startStore(spec = {}) {
  const { stores, dispose } = await startStores({ store: spec });
  stores.store.dispose = dispose;
  return stores.store;
}

export class Store {
  constructor(mf, name, worker, db) {
    this.mf = mf;
    this.name = name;
    this.worker = worker;
    this.db = db;
  }

  // Requests enter through miniflare's front door, as the Cloudflare simulator sends a published store's
  // requests. That door gives a request without a client address the loopback one, so such a request goes to
  // the worker directly instead (which way refuses an Origin header of any host but the loopback).
  async request(path, init = {}, origin = ORIGIN) {
    const headers = new Headers(init.headers);
    const response = headers.has('cf-connecting-ip')
      ? await this.mf.dispatchFetch(origin + path, { ...init, headers: [...headers, ['MF-Route-Override', this.name]] })
      : await this.worker.fetch(origin + path, init);
    const text = await response.text();
    return { status: response.status, headers: response.headers, text, json: parseOrNull(text) };
  }

  // body: an object (sent as JSON) or a ready text; ip: the client address, null for none.
  post(body, { ip = freshAddress(), headers = {}, origin } = {}) {
    const allHeaders = { 'content-type': 'application/json', ...headers };
    if (ip !== null) allHeaders['cf-connecting-ip'] = ip;
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return this.request('/api/order', { method: 'POST', headers: allHeaders, body: text }, origin);
  }

  row(id) {
    return this.db.prepare('SELECT * FROM orders WHERE id = ?1').bind(id).first();
  }

  countRows() {
    return this.db.prepare('SELECT count(*) AS n FROM orders').first('n');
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
