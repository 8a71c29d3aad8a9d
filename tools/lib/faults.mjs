// Faults armed through the admin interface: each one answers the next N matching requests
// with an error, a delay, a dropped connection or a raw body (with extra headers such as
// Retry-After), then disarms itself.
import { HttpError } from './http.mjs';

export class FaultList {
  #faults = [];
  #nextId = 1;

  add(spec) {
    const fault = normaliseFault(spec, this.#nextId++);
    this.#faults.push(fault);
    return describe(fault);
  }

  list() {
    return this.#faults.map(describe);
  }

  clear() {
    this.#faults = [];
  }

  // Takes one use of the first fault matching the request, or returns null.
  take(method, pathname) {
    const fault = this.#faults.find((f) => (!f.method || f.method === method) && f.pattern.test(pathname));
    if (!fault) return null;
    fault.remaining -= 1;
    if (fault.remaining === 0) this.#faults = this.#faults.filter((f) => f !== fault);
    return fault;
  }
}

function normaliseFault(spec, id) {
  if (spec === null || typeof spec !== 'object') throw new HttpError(400, 'a fault is a JSON object');
  const count = spec.count ?? 1;
  if (!Number.isInteger(count) || count < 1) throw new HttpError(400, 'count must be a positive whole number');
  const fault = {
    id,
    method: spec.method ? String(spec.method).toUpperCase() : null,
    path: spec.path ?? '*',
    pattern: globPattern(String(spec.path ?? '*')),
    remaining: count,
    delayMs: Number(spec.delayMs ?? 0),
    drop: spec.drop === true,
    status: spec.status ?? null,
    code: spec.code ?? null,
    message: spec.message ?? null,
    body: spec.body ?? null,
    contentType: spec.contentType ?? 'text/html',
    headers: spec.headers ?? {},
  };
  if (fault.headers === null || typeof fault.headers !== 'object' || Object.values(fault.headers).some((v) => typeof v !== 'string')) {
    throw new HttpError(400, 'headers must be an object of texts');
  }
  if (!(fault.delayMs >= 0)) throw new HttpError(400, 'delayMs must be a number of milliseconds');
  if (fault.status !== null && !(Number.isInteger(fault.status) && fault.status >= 200 && fault.status <= 599)) {
    throw new HttpError(400, 'status must be an HTTP status');
  }
  if (!fault.drop && fault.status === null && fault.delayMs === 0) {
    throw new HttpError(400, 'a fault needs status, delayMs or drop');
  }
  return fault;
}

function describe({ pattern, ...fault }) {
  return fault;
}

// "*" stands for any run of characters; everything else is literal.
export function globPattern(glob) {
  const escaped = glob.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${escaped.join('.*')}$`);
}
