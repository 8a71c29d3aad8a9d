// The npm packages live with the tools; tests elsewhere in the tree import them through here.
import { createRequire } from 'node:module';

export { Miniflare } from 'miniflare';
export { chromium } from 'playwright-core';
export { blake3 } from '@noble/hashes/blake3.js';
// Lighthouse is large; only the page audit loads it.
export const lighthouse = () => import('lighthouse').then((m) => m.default);
// axe-core runs inside the page under test, from its own file.
export const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
