// The frame every stand-in runs in: one loopback HTTP listener whose admin interface (under a
// prefix such as /__sim or /__fake) arms faults and lists requests, and whose other requests are
// logged, checked against the armed faults and then handed to the service itself.
import { setTimeout as sleep } from 'node:timers/promises';
import { FaultList } from './faults.mjs';
import { RequestLog, summariseBody } from './request-log.mjs';
import { HttpError, Router, closeServer, listen, parseJson, readBody, send, sendJson } from './http.mjs';

const ADMIN_BODY_LIMIT = 64 * 1024 * 1024;

export class StandIn {
  faults = new FaultList();
  log = new RequestLog();
  #service = null;
  #admin = null;
  #servicePort = 0;

  // adminPrefix: "/__sim" or "/__fake".
  // admin: a Router of the service's own admin routes (paths below the prefix); each handler
  //   gets {req, url, params, body, json} and returns the JSON answer.
  // handle({req, res, url, body, entry}): answers one service request; entry is its log record.
  // errorBody({status, code, message}): the service's own error envelope.
  // bodyLimit: largest accepted request body; redactPath hides secrets that travel in paths.
  constructor({ adminPrefix, admin = new Router(), handle, errorBody, bodyLimit, redactPath = (p) => p }) {
    this.adminPrefix = adminPrefix;
    this.admin = sharedAdminRoutes(admin, this);
    this.handle = handle;
    this.errorBody = errorBody;
    this.bodyLimit = bodyLimit;
    this.redactPath = redactPath;
  }

  // The service's listener; it also answers the admin prefix unless listenAdmin gave that its own.
  async listen(port = 0) {
    this.#service = await listen((req, res) => this.#serve(req, res, this.#admin ? 'service' : 'both'), port);
    this.#servicePort = this.#service.address().port;
    return this.#service;
  }

  // A listener for the admin interface alone, which stays up while the service is stopped.
  async listenAdmin(port = 0) {
    this.#admin = await listen((req, res) => this.#serve(req, res, 'admin'), port);
    return this.#admin;
  }

  // Stops the service listener so that connections are refused; relisten starts it on the same port.
  async stopService() {
    if (this.#service) await closeServer(this.#service);
  }

  async relisten() {
    if (!this.#service.listening) await this.listen(this.#servicePort);
  }

  get serviceListening() {
    return Boolean(this.#service?.listening);
  }

  async close() {
    await Promise.all([this.#service, this.#admin].filter(Boolean).map(closeServer));
  }

  sendError(res, status, code, message, headers = {}) {
    sendJson(res, status, this.errorBody({ status, code, message }), headers);
  }

  // mode: 'both', 'service' or 'admin', the parts this listener answers.
  async #serve(req, res, mode) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const underPrefix = url.pathname === this.adminPrefix || url.pathname.startsWith(`${this.adminPrefix}/`);
    const isAdmin = underPrefix && mode !== 'service';
    try {
      if (isAdmin) await this.#serveAdmin(req, res, url);
      else if (mode === 'admin') throw new HttpError(404, `the admin interface is under ${this.adminPrefix}`);
      else await this.#serveService(req, res, url);
    } catch (error) {
      if (res.headersSent) return res.destroy();
      if (!(error instanceof HttpError)) console.error(error);
      const status = error instanceof HttpError ? error.status : 500;
      if (isAdmin) sendJson(res, status, { error: error.message });
      else this.sendError(res, status, error.code ?? 0, error.message);
    }
  }

  async #serveService(req, res, url) {
    const entry = this.log.start({
      method: req.method,
      path: this.redactPath(url.pathname),
      query: url.search,
      headers: req.headers,
    });
    res.on('finish', () => (entry.status = res.statusCode));
    const body = await readBody(req, this.bodyLimit);
    Object.assign(entry, summariseBody(body, req.headers['content-type']));
    const fault = this.faults.take(req.method, url.pathname);
    if (fault && (await this.#applyFault(fault, req, res, entry))) return;
    await this.handle({ req, res, url, body, entry });
  }

  // Returns true when the fault has answered (or dropped) the request.
  async #applyFault(fault, req, res, entry) {
    entry.fault = fault.id;
    if (fault.delayMs > 0) await sleep(fault.delayMs);
    if (fault.drop) {
      entry.status = 'dropped';
      req.socket.destroy();
      return true;
    }
    if (fault.status === null) return false;
    if (fault.body !== null) send(res, fault.status, fault.body, { 'content-type': fault.contentType, ...fault.headers });
    else this.sendError(res, fault.status, fault.code ?? 0, fault.message ?? '', fault.headers);
    return true;
  }

  async #serveAdmin(req, res, url) {
    const path = url.pathname.slice(this.adminPrefix.length) || '/';
    const route = this.admin.match(req.method, path);
    if (!route) throw new HttpError(404, `no admin route ${req.method} ${path}`);
    if (route.methodMismatch) throw new HttpError(405, `method ${req.method} not allowed on ${path}`);
    const body = await readBody(req, ADMIN_BODY_LIMIT);
    const json = () => (body.length ? parseJson(body) : {});
    const answer = await route.handler({ req, url, params: route.params, body, json });
    sendJson(res, 200, answer ?? { ok: true });
  }
}

function sharedAdminRoutes(router, standIn) {
  const query = (url) => Object.fromEntries(url.searchParams);
  return router
    .add('GET', '/faults', () => standIn.faults.list())
    .add('POST', '/faults', ({ json }) => standIn.faults.add(json()))
    .add('DELETE', '/faults', () => standIn.faults.clear())
    .add('GET', '/requests', ({ url }) => standIn.log.list(query(url)))
    .add('DELETE', '/requests', () => standIn.log.clear());
}
