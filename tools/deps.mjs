// The npm packages live with the tools; tests elsewhere in the tree import them through here.
export { Miniflare } from 'miniflare';
export { chromium } from 'playwright-core';
export { blake3 } from '@noble/hashes/blake3.js';
