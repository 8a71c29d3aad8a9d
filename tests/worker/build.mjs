// The worker script of a store, made by the program's own code (tests/tools/worker_script, built by
// scripts/test into build-test/; PRALUNE_WORKER_SCRIPT names another build), and the same substitution
// in JavaScript for the variants that tests make of the sample store's catalogue.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
const tool = process.env.PRALUNE_WORKER_SCRIPT ?? `${root}build-test/tests/worker_script`;
if (!existsSync(tool)) throw new Error(`${tool} is missing: build it (scripts/test does) or set PRALUNE_WORKER_SCRIPT`);

export const template = readFileSync(new URL('../../src/orders/worker.js', import.meta.url), 'utf8');
export const schema = execFileSync(tool, ['--schema'], { encoding: 'utf8' });
export const sampleSite = readFileSync(new URL('site.json', import.meta.url), 'utf8');
// What the program deploys for the sample store, and the catalogue it baked in.
export const sampleScript = programWorker(sampleSite);
export const sampleStore = catalogueOf(sampleScript);

export function catalogueOf(script) {
  return JSON.parse(script.match(/^const CFG = (.*);$/m)[1]);
}

// The worker script the program makes for a store record (JSON text).
export function programWorker(siteRecord) {
  return execFileSync(tool, { input: siteRecord, encoding: 'utf8' });
}

const SCRIPT_ESCAPES = { '<': '\\u003c', '>': '\\u003e', '&': '\\u0026', '\u2028': '\\u2028', '\u2029': '\\u2029' };

export function buildWorker(config) {
  const json = JSON.stringify(config).replace(/[<>&\u2028\u2029]/g, (c) => SCRIPT_ESCAPES[c]);
  return template.replace('__CFG__', () => json);
}
