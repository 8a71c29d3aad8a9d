// A stand-in for the stock app's local interface. It writes the connection file integration.json
// (port as a string of digits, key) into its state folder and serves /v1/ping, /v1/products and
// /v1/photos/<id> behind the bearer key. Its admin interface has a listener of its own so that
// the app can be "closed" (connections refused) while tests keep control.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { HttpError, Router, bearerOf, send, sendJson } from '../../lib/http.mjs';
import { StandIn } from '../../lib/service.mjs';
import { ensureDir, readJson, writeFileAtomic, writeJson } from '../../lib/state.mjs';

const REFUSALS = {
  401: 'unauthorized',
  403: 'linking with other programs is disabled',
  404: null, // an older app without the interface: a plain not-found page
};
const PHOTO_ID = /^[A-Za-z0-9_-]{1,64}$/;

export async function startStockFake({ stateDir, port = 0, adminPort = 0 }) {
  const app = new StockApp(ensureDir(stateDir));
  const standIn = new StandIn({
    adminPrefix: '/__fake',
    admin: adminRoutes(app),
    handle: (request) => app.handle(request),
    errorBody: ({ message }) => ({ error: message }),
    bodyLimit: 64 * 1024,
  });
  app.standIn = standIn;
  const adminServer = await standIn.listenAdmin(adminPort);
  const appServer = await listenOnKnownPort(standIn, port || app.state.port);
  app.state.port = appServer.address().port;
  app.save();
  app.writeConnectionFile();
  if (app.state.closed) await standIn.stopService();
  return {
    app: `http://127.0.0.1:${app.state.port}`,
    admin: `http://127.0.0.1:${adminServer.address().port}/__fake`,
    close: () => standIn.close(),
  };
}

// A restarted app keeps its port when it is still free, as the real one keeps its settings.
async function listenOnKnownPort(standIn, port) {
  try {
    return await standIn.listen(port);
  } catch (error) {
    if (error.code !== 'EADDRINUSE' || !port) throw error;
    return standIn.listen(0);
  }
}

class StockApp {
  standIn = null;

  constructor(dir) {
    this.dir = dir;
    this.stateFile = path.join(dir, 'stock-fake.json');
    this.connectionFile = path.join(dir, 'integration.json');
    this.photoDir = ensureDir(path.join(dir, 'photos'));
    this.state = readJson(this.stateFile, {
      store: 'متجر التجربة',
      key: newKey(),
      port: 0,
      rows: [],
      refuse: null,
      closed: false,
    });
  }

  save() {
    writeJson(this.stateFile, this.state);
  }

  writeConnectionFile() {
    writeFileAtomic(this.connectionFile, JSON.stringify({ port: String(this.state.port), key: this.state.key }));
  }

  // A new key; without writeFile the connection file keeps the old one, as when the app was
  // re-keyed behind a client's back.
  rekey({ key, writeFile = true }) {
    this.state.key = key === undefined ? newKey() : String(key);
    this.save();
    if (writeFile) this.writeConnectionFile();
    return { key: this.state.key };
  }

  async setApp({ open, refuse }) {
    if (refuse !== undefined) {
      if (refuse !== null && !(String(refuse) in REFUSALS)) throw new HttpError(400, 'refuse must be null, 401, 403 or 404');
      this.state.refuse = refuse === null ? null : Number(refuse);
    }
    if (open !== undefined) {
      this.state.closed = !open;
      if (open) await this.standIn.relisten();
      else await this.standIn.stopService();
    }
    this.save();
    return this.appState();
  }

  appState() {
    return { open: !this.state.closed, refuse: this.state.refuse, port: String(this.state.port), store: this.state.store };
  }

  photoPath(id) {
    if (!PHOTO_ID.test(id)) throw new HttpError(400, 'a photo id is 1 to 64 letters, digits, "_" or "-"');
    return path.join(this.photoDir, id);
  }

  async handle({ req, res, url }) {
    if (this.state.refuse === 404) return send(res, 404, '404 page not found\n', { 'content-type': 'text/plain; charset=utf-8' });
    if (this.state.refuse) throw new HttpError(this.state.refuse, REFUSALS[this.state.refuse]);
    if (!keyMatches(bearerOf(req), this.state.key)) throw new HttpError(401, REFUSALS[401]);
    if (req.method !== 'GET') throw new HttpError(405, 'method not allowed');
    const route = API.match('GET', url.pathname);
    if (!route) return send(res, 404, '404 page not found\n', { 'content-type': 'text/plain; charset=utf-8' });
    await route.handler(this, { res, url, params: route.params });
  }
}

const API = new Router()
  .add('GET', '/v1/ping', (app, { res }) => sendJson(res, 200, { store: app.state.store, app: 'stock-fake' }))
  .add('GET', '/v1/products', (app, { res, url }) => {
    const limitText = url.searchParams.get('limit');
    if (limitText === null) return sendJson(res, 200, app.state.rows);
    if (!/^\d+$/.test(limitText) || Number(limitText) < 1) throw new HttpError(400, 'limit must be a positive number');
    sendJson(res, 200, app.state.rows.slice(0, Number(limitText)));
  })
  .add('GET', '/v1/photos/:id', (app, { res, params }) => {
    let bytes;
    try {
      bytes = fs.readFileSync(app.photoPath(params.id));
    } catch (error) {
      if (error.code !== 'ENOENT' && !(error instanceof HttpError)) throw error;
      throw new HttpError(404, 'photo not found');
    }
    send(res, 200, bytes, { 'content-type': sniffImageType(bytes) });
  });

function adminRoutes(app) {
  return new Router()
    .add('GET', '/app', () => app.appState())
    .add('PUT', '/app', ({ json }) => app.setApp(json()))
    .add('PUT', '/store', ({ json }) => {
      app.state.store = String(json().name ?? '');
      app.save();
    })
    .add('GET', '/products', () => app.state.rows)
    .add('PUT', '/products', ({ json }) => {
      app.state.rows = productRows(json());
      app.save();
      return app.state.rows;
    })
    .add('PUT', '/photos/:id', ({ params, body }) => {
      writeFileAtomic(app.photoPath(params.id), body);
      return { id: params.id, bytes: body.length };
    })
    .add('DELETE', '/photos/:id', ({ params }) => fs.rmSync(app.photoPath(params.id), { force: true }))
    .add('POST', '/key', ({ json }) => app.rekey(json()))
    .add('DELETE', '/connection', () => fs.rmSync(app.connectionFile, { force: true }))
    .add('POST', '/connection', () => app.writeConnectionFile());
}

// Products with their variants become the app's rows: one row per variant.
function productRows(products) {
  if (!Array.isArray(products)) throw new HttpError(400, 'products must be a JSON array');
  return products.flatMap((product) => {
    const productId = wholeNumber(product.id, 'product id');
    if (!Array.isArray(product.variants) || product.variants.length === 0) {
      throw new HttpError(400, `product ${productId} needs at least one variant`);
    }
    return product.variants.map((variant) => ({
      variantId: wholeNumber(variant.id, 'variant id'),
      productId,
      name: String(product.name ?? ''),
      label: String(variant.label ?? ''),
      price: wholeNumber(variant.price ?? 0, 'price'),
      available: finiteNumber(variant.available ?? 0, 'available'),
      photo: String(product.photo ?? ''),
      category: String(product.category ?? ''),
      note: String(product.note ?? ''),
    }));
  });
}

function wholeNumber(value, name) {
  if (!Number.isSafeInteger(value)) throw new HttpError(400, `${name} must be a whole number`);
  return value;
}

function finiteNumber(value, name) {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new HttpError(400, `${name} must be a number`);
  return value;
}

function newKey() {
  return randomBytes(24).toString('base64url');
}

function keyMatches(given, key) {
  if (given === null) return false;
  const a = Buffer.from(given);
  const b = Buffer.from(key);
  return a.length === b.length && timingSafeEqual(a, b);
}

// The type a photo is served with, from its first bytes, as a browser would sniff it.
export function sniffImageType(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  if (bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (bytes.length >= 12 && bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  return 'application/octet-stream';
}
