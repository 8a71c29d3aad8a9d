// The worker script of a store, made the way the program makes it at publish time.
import { readFileSync } from 'node:fs';

export const template = readFileSync(new URL('../../src/orders/worker.js', import.meta.url), 'utf8');
export const sampleStore = JSON.parse(readFileSync(new URL('store.json', import.meta.url), 'utf8'));

const SCRIPT_ESCAPES = { '<': '\\u003c', '>': '\\u003e', '&': '\\u0026', '\u2028': '\\u2028', '\u2029': '\\u2029' };

export function buildWorker(config) {
  const json = JSON.stringify(config).replace(/[<>&\u2028\u2029]/g, (c) => SCRIPT_ESCAPES[c]);
  return template.replace('__CFG__', () => json);
}
