// Order worker of a published store: takes cash-on-delivery orders on POST /api/order and hands every other
// request to the store's static files.
//
// The text is the same for every store. The program builds a store's script by replacing the first occurrence
// of the placeholder in the first statement below (CFG with two underscores on each side; it occurs nowhere else)
// with the store's WorkerConfig as compact JSON whose strings carry "<", ">", "&", U+2028 and U+2029 as \u003c,
// \u003e, \u0026, \u2028 and \u2029. Nothing else in the text changes.
const CFG = __CFG__;

const TELEGRAM_API = 'https://api.telegram.org';
const ORDER_PATH = '/api/order';
const MAX_BODY_BYTES = 30000;
const MAX_CART_ENTRIES = 30;
const MAX_LINE_QTY = 50;
const ORDERS_PER_HOUR = 5;
const HOUR_MS = 3600000;
const FIELD_LIMITS = { phone: 20, name: 100, commune: 100, address: 300, id: 20 };
// Members read as text or number: any plain JSON value is, but an object or array in their place
// is no order that the store script sends.
const TEXT_MEMBERS = ['name', 'phone', 'wilaya', 'commune', 'address', 'website', 'lang'];
const ENTRY_MEMBERS = ['item', 'opt', 'qty'];
// The store script names each checkout attempt, so that a post sent again after a lost answer is
// taken once.
const ORDER_KEY = /^[A-Za-z0-9_-]{16,64}$/;

const MESSAGES = {
  ar: {
    many: 'أرسلت طلبات كثيرة، سنتصل بك قريباً',
    fill: 'يرجى ملء الحقول المطلوبة ورقم هاتف صحيح',
    gone: 'أحد المنتجات في السلة لم يعد متوفراً، حدّث الصفحة',
    out: 'نفدت كمية: ',
    only: 'المتوفر من %s: %d فقط',
    empty: 'السلة فارغة',
  },
  fr: {
    many: 'Trop de commandes envoyées, nous vous appellerons bientôt',
    fill: 'Remplissez les champs obligatoires et un numéro valide',
    gone: "Un produit du panier n'est plus disponible, actualisez la page",
    out: 'Épuisé : ',
    only: 'Disponible pour %s : %d seulement',
    empty: 'Le panier est vide',
  },
  en: {
    many: 'Too many orders sent, we will call you soon',
    fill: 'Fill in the required fields and a valid phone number',
    gone: 'An item in your cart is no longer available, refresh the page',
    out: 'Sold out: ',
    only: 'Only %d left of %s',
    empty: 'Your cart is empty',
  },
};
const NOT_READY = 'المتجر غير جاهز لاستقبال الطلبات';
const TOO_LARGE = 'طلب كبير جداً';
const MALFORMED = 'طلب غير صالح';
const NOT_ALLOWED = 'طلب غير مسموح';
const SAVE_FAILED = 'تعذر حفظ الطلب، حاول مرة أخرى';
const POST_ONLY = 'POST only';

// The rate limit is counted by the insert itself: D1 runs one statement at a time, so orders sent
// together cannot all pass a count taken before any of them is stored. An order key that the store
// already holds inserts nothing either.
const INSERT_ORDER =
  'INSERT INTO orders (id, site, at, status, name, phone, wilaya, wilaya_name, commune, address, qty, product,' +
  ' unit_price, delivery, total, currency, ip, page, items, ip_net, order_key)' +
  ' SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21' +
  ' WHERE (SELECT count(*) FROM orders WHERE site = ?2 AND ip_net = ?20 AND at > ?22) < ?23' +
  ' ON CONFLICT (site, order_key) DO NOTHING';
const FIND_KEY = 'SELECT id FROM orders WHERE site = ?1 AND order_key = ?2';

// A refusal ends the request with its status and message; anything else thrown is an unexpected failure.
class Refusal {
  constructor(status, message) {
    this.status = status;
    this.message = message;
  }
}

export default {
  async fetch(request, env, ctx) {
    if (new URL(request.url).pathname !== ORDER_PATH) return env.ASSETS.fetch(request);
    if (request.method !== 'POST') return answer(405, { error: POST_ONLY });
    try {
      return await takeOrder(request, env, ctx);
    } catch (failure) {
      if (failure instanceof Refusal) return answer(failure.status, { error: failure.message });
      return answer(500, { error: SAVE_FAILED });
    }
  },
};

async function takeOrder(request, env, ctx) {
  if (!env.DB) throw new Refusal(500, NOT_READY);
  if (Number(request.headers.get('content-length') ?? 0) > MAX_BODY_BYTES) throw new Refusal(413, TOO_LARGE);
  if (!fromOwnPages(request)) throw new Refusal(403, NOT_ALLOWED);
  const body = parseBody(await readBody(request));
  if (body.website) return answer(200, { ok: true });
  const messages = messagesFor(body.lang);
  const key = body.key ?? null;
  // A key sent again gets its first answer, whatever has changed since.
  const repeated = await earlierAnswer(env.DB, key);
  if (repeated) return repeated;
  const customer = customerOf(body, messages);
  const lines = linesOf(body.cart, messages);
  const ip = request.headers.get('cf-connecting-ip') ?? '';
  const order = {
    id: crypto.randomUUID().replaceAll('-', '').slice(0, 12),
    at: Date.now(),
    ip,
    ipNet: addressGroup(ip),
    key,
    page: new URL(request.url).host,
    customer,
    lines,
    qty: lines.reduce((sum, line) => sum + line.qty, 0),
    total: lines.reduce((sum, line) => sum + line.qty * line.price, 0) + CFG.delivery,
  };
  if (!(await insertOrder(env.DB, order))) {
    // Nothing went in: the same key went in a moment ago, or the address has reached its limit.
    const raced = await earlierAnswer(env.DB, key);
    if (raced) return raced;
    throw new Refusal(429, messages.many);
  }
  if (env.TG_TOKEN && env.TG_CHAT) ctx.waitUntil(announce(env, order).catch(() => {}));
  return answer(200, { ok: true, id: order.id });
}

// Browsers let any page post text and form bodies to another site, and a JSON post from one
// only when the target allows it (which this one never does): so an order is JSON from a page of
// the store itself.
function fromOwnPages(request) {
  const type = (request.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
  const origin = request.headers.get('origin');
  const site = request.headers.get('sec-fetch-site');
  return (
    type === 'application/json' &&
    (origin === null || origin === new URL(request.url).origin) &&
    (site === null || site === 'same-origin' || site === 'none')
  );
}

function answer(status, body) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' },
  });
}

// The Content-Length header may be missing or false, so the limit is held on the bytes actually read.
async function readBody(request) {
  if (!request.body) return '';
  const reader = request.body.getReader();
  const decoder = new TextDecoder();
  let size = 0;
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text + decoder.decode();
    size += value.byteLength;
    if (size > MAX_BODY_BYTES) {
      await reader.cancel();
      throw new Refusal(413, TOO_LARGE);
    }
    text += decoder.decode(value, { stream: true });
  }
}

function parseBody(text) {
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    throw new Refusal(400, MALFORMED);
  }
  if (!isObject(body) || !wellFormed(body)) throw new Refusal(400, MALFORMED);
  return body;
}

function isObject(value) {
  return typeof value === 'object' && value !== null;
}

// Only the cart entries that are judged are looked at; an entry that is not an object is an
// unknown item, not a malformed body.
function wellFormed(body) {
  const entries = Array.isArray(body.cart) ? body.cart.slice(0, MAX_CART_ENTRIES) : [];
  return (
    TEXT_MEMBERS.every((name) => !isObject(body[name])) &&
    entries.every((entry) => !isObject(entry) || ENTRY_MEMBERS.every((name) => !isObject(entry[name]))) &&
    (body.key == null || (typeof body.key === 'string' && ORDER_KEY.test(body.key)))
  );
}

// Catalogue objects are plain object literals: only their own entries count, never inherited ones such as
// "constructor" or "__proto__".
function own(object, key) {
  return Object.hasOwn(object, key) ? object[key] : undefined;
}

function messagesFor(lang) {
  return (typeof lang === 'string' && own(MESSAGES, lang)) || MESSAGES.ar;
}

// The answer that an order key got when it was first taken, or null when the store has no order of
// that key.
async function earlierAnswer(db, key) {
  if (key === null) return null;
  const id = await db.prepare(FIND_KEY).bind(CFG.site, key).first('id');
  return id === null ? null : answer(200, { ok: true, id });
}

// The addresses that one client holds together, as the rate limit counts them: an IPv4 address
// alone, an IPv6 address by its /64 network (a phone or a home gets a whole one), an IPv4 address
// written as IPv6 as that IPv4 address. Anything else counts as the text it is.
function addressGroup(ip) {
  const v4 = ipv4Octets(ip);
  if (v4) return v4.join('.');
  const v6 = ip.includes(':') ? ipv6Groups(ip) : null;
  if (!v6) return ip;
  if (v6.slice(0, 5).every((g) => g === 0) && v6[5] === 0xffff) {
    return [v6[6] >> 8, v6[6] & 255, v6[7] >> 8, v6[7] & 255].join('.');
  }
  return `${v6.slice(0, 4).map((g) => g.toString(16)).join(':')}::/64`;
}

function ipv4Octets(text) {
  const match = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text);
  const octets = match?.slice(1).map(Number);
  return octets?.every((n) => n <= 255) ? octets : null;
}

// The eight 16-bit groups of an IPv6 address, with "::" expanded and a dotted IPv4 tail read as
// the last two; null when the text is not one.
function ipv6Groups(text) {
  let hex = text;
  const dotted = /^(.*:)([^:]*\.[^:]*)$/.exec(text);
  if (dotted) {
    const v4 = ipv4Octets(dotted[2]);
    if (!v4) return null;
    hex = `${dotted[1]}${((v4[0] << 8) | v4[1]).toString(16)}:${((v4[2] << 8) | v4[3]).toString(16)}`;
  }
  const halves = hex.split('::');
  if (halves.length > 2) return null;
  const [head, tail = []] = halves.map((half) => (half === '' ? [] : half.split(':')));
  const given = head.length + tail.length;
  if ((halves.length === 1 ? given !== 8 : given > 7) || ![...head, ...tail].every((g) => /^[0-9a-f]{1,4}$/i.test(g))) {
    return null;
  }
  return [...head, ...Array(8 - given).fill('0'), ...tail].map((g) => parseInt(g, 16));
}

// A cut never leaves half of a surrogate pair behind, which would store a broken character.
function field(value, limit) {
  const cut = String(value ?? '').trim().slice(0, limit);
  return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}

function leadingInteger(value) {
  return parseInt(String(value ?? ''), 10);
}

function customerOf(body, messages) {
  const phone = field(body.phone, FIELD_LIMITS.phone).replace(/[^0-9+]/g, '');
  const wilaya = leadingInteger(body.wilaya);
  const customer = {
    name: field(body.name, FIELD_LIMITS.name),
    phone,
    wilaya,
    wilayaName: own(CFG.wilayas, String(wilaya)),
    commune: field(body.commune, FIELD_LIMITS.commune),
  };
  const digits = phone.replace(/[^0-9]/g, '').length;
  if (!customer.name || digits < 9 || customer.wilayaName === undefined || !customer.commune) {
    throw new Refusal(400, messages.fill);
  }
  customer.address = field(body.address, FIELD_LIMITS.address);
  return customer;
}

function lineLabel(name, optionLabel) {
  return optionLabel ? `${name} (${optionLabel})` : name;
}

function entryQuantity(value) {
  const qty = leadingInteger(value) || 1;
  return Math.min(Math.max(qty, 1), MAX_LINE_QTY);
}

function linesOf(cart, messages) {
  const entries = Array.isArray(cart) ? cart.slice(0, MAX_CART_ENTRIES) : [];
  const lines = new Map();
  for (const entry of entries) {
    const itemId = field(entry?.item, FIELD_LIMITS.id);
    const optId = field(entry?.opt, FIELD_LIMITS.id);
    const item = own(CFG.items, itemId);
    const option = item && own(item.options, optId);
    if (!option) throw new Refusal(409, messages.gone);
    const label = lineLabel(item.name, option.label);
    if (option.max < 0) throw new Refusal(409, messages.out + label);
    const key = JSON.stringify([itemId, optId]);
    if (!lines.has(key)) {
      lines.set(key, {
        item: itemId,
        opt: optId,
        name: item.name,
        option: option.label,
        variant: option.variant ?? 0,
        qty: 0,
        price: option.price,
      });
    }
    const line = lines.get(key);
    // The cap holds for the merged line too: a cart may name one option in many entries.
    line.qty = Math.min(line.qty + entryQuantity(entry.qty), MAX_LINE_QTY);
    if (option.max > 0 && line.qty > option.max) throw new Refusal(409, onlyLeft(messages, label, option.max));
  }
  if (lines.size === 0) throw new Refusal(400, messages.empty);
  return [...lines.values()];
}

function onlyLeft(messages, label, left) {
  return messages.only.replace(/%[sd]/g, (slot) => (slot === '%s' ? label : String(left)));
}

function orderTitle(lines) {
  const first = lineLabel(lines[0].name, lines[0].option);
  return lines.length > 1 ? `${first} + ${lines.length - 1}` : first;
}

// True when the order went in.
async function insertOrder(db, order) {
  const { customer, lines } = order;
  const { meta } = await db
    .prepare(INSERT_ORDER)
    .bind(
      order.id,
      CFG.site,
      order.at,
      'new',
      customer.name,
      customer.phone,
      customer.wilaya,
      customer.wilayaName,
      customer.commune,
      customer.address,
      order.qty,
      orderTitle(lines),
      lines.length === 1 ? lines[0].price : 0,
      CFG.delivery,
      order.total,
      CFG.currency,
      order.ip,
      order.page,
      JSON.stringify(lines),
      order.ipNet,
      order.key,
      order.at - HOUR_MS,
      ORDERS_PER_HOUR,
    )
    .run();
  return meta.changes > 0;
}

function formatAmount(n) {
  const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+$)/g, ' ');
  return n < 0 ? `-${digits}` : digits;
}

function announcementText(order) {
  const { customer, lines } = order;
  const text = [`🛒 طلب جديد · ${CFG.store}`];
  for (const line of lines) {
    const label = lineLabel(line.name, line.option);
    text.push(`• ${label} × ${formatAmount(line.qty)} = ${formatAmount(line.qty * line.price)}`);
  }
  text.push(`👤 ${customer.name}`, `📞 ${customer.phone}`, `📍 ${customer.wilayaName} · ${customer.commune}`);
  if (customer.address) text.push(`🏠 ${customer.address}`);
  text.push(`💰 المجموع: ${formatAmount(order.total)} ${CFG.currency}`);
  return text.join('\n');
}

async function announce(env, order) {
  const response = await fetch(`${env.TG_API || TELEGRAM_API}/bot${env.TG_TOKEN}/sendMessage`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ chat_id: env.TG_CHAT, text: announcementText(order) }),
  });
  await response.body?.cancel();
}
