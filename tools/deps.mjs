// The npm packages live with the tools; tests elsewhere in the tree import them through here.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

export { Miniflare } from 'miniflare';
export { chromium } from 'playwright-core';
export { blake3 } from '@noble/hashes/blake3.js';
// Lighthouse is large; only the page audit loads it.
export const lighthouse = () => import('lighthouse').then((m) => m.default);
// axe-core runs inside the page it checks: its source, to be added to the page.
export const axeSource = () => readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
