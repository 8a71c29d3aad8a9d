// The requests a stand-in received, newest last, for tests to inspect through the admin interface.
import { globPattern } from './faults.mjs';

const KEEP = 10000;
const BODY_SHOWN = 64 * 1024;

export class RequestLog {
  #entries = [];
  #seq = 0;

  start({ method, path, query, headers }) {
    const entry = {
      seq: ++this.#seq,
      at: new Date().toISOString(),
      method,
      path,
      query,
      contentType: headers['content-type'] ?? null,
      status: null,
    };
    this.#entries.push(entry);
    if (this.#entries.length > KEEP) this.#entries.shift();
    return entry;
  }

  // Filters: method, path (glob), since (sequence number, exclusive).
  list({ method, path, since } = {}) {
    const pattern = path ? globPattern(path) : null;
    return this.#entries.filter(
      (e) =>
        (!method || e.method === method.toUpperCase()) &&
        (!pattern || pattern.test(e.path)) &&
        (!since || e.seq > Number(since)),
    );
  }

  clear() {
    this.#entries = [];
  }
}

// JSON bodies are kept as values so tests can look inside them; others only by size.
export function summariseBody(buffer, contentType) {
  if (buffer.length === 0) return {};
  if (/json/.test(contentType ?? '') && buffer.length <= BODY_SHOWN) {
    try {
      return { body: JSON.parse(buffer.toString('utf8')) };
    } catch {
      // fall through: the service itself answers the malformed body
    }
  }
  return { bodyBytes: buffer.length };
}
