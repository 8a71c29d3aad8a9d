// Lighthouse audit of a published store: the sample store of the browser tests is written as its
// published file set by bench/export_store_bench, served from loopback the way the hosting serves
// it (folder addresses, cache rules, compression), and its home, product and cart pages are
// audited in Debian's Chromium with Lighthouse's mobile emulation and simulated slow network.
// The web-font service is answered locally over HTTPS with IBM Plex Sans Arabic.
//
// Run: node bench/lighthouse/audit.mjs [theme ...]   (every theme when none is named; targets:
// performance 95 or more and the other scores 100 on every page, largest contentful paint under
// 2.5 s, total blocking time under 200 ms, the home page with its pictures under 300 KB)
// LH_RUNS sets the runs per page (3), LH_CPU_SLOWDOWN the CPU factor (4), LH_DUMP a file for the
// full reports.
// Needs build/bench/export_store_bench (cmake -S . -B build -G Ninja && ninja -C build
// export_store_bench), or its path in PRALUNE_EXPORT.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createSecureServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { lighthouse } from '../../tools/deps.mjs';
import { pictures, sampleStore, storeID } from '../../tests/browser/sample-store.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const exporter = resolve(root, process.env.PRALUNE_EXPORT || 'build/bench/export_store_bench');
const themes = process.argv.length > 2 ? process.argv.slice(2) : ['classic', 'noir', 'market', 'soft', 'minimal'];
const pages = { home: '/', product: '/p/shirt001/', cart: '/cart/' };
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
// Scores move with the machine's load; the median of a few runs per page is printed.
const rounds = Number(process.env.LH_RUNS) || 3;
// The simulated phone's CPU is this machine's slowed down 4 times; on a slower or busy machine a
// smaller factor (LH_CPU_SLOWDOWN) gives the same phone.
const cpuSlowdown = Number(process.env.LH_CPU_SLOWDOWN) || 0;
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const types = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.js': 'application/javascript; charset=utf-8', '.jpg': 'image/jpeg', '.png': 'image/png',
  '.webp': 'image/webp', '.woff2': 'font/woff2', '.xml': 'application/xml', '.txt': 'text/plain; charset=utf-8',
};

const listen = (server) => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port)));

// The published files as the hosting answers them: a folder address gives its index.html, an
// unknown address the store's 404.html with status 404, and the cache rules of /_headers apply.
function serveStore(folder) {
  return createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    let file = join(folder, path);
    let status = 200;
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) {
      file = join(folder, '404.html');
      path = '/404.html';
      status = 404;
    }
    const type = types[extname(file)] ?? 'text/plain';
    const immutable = path.startsWith('/images/') || path.startsWith('/assets/');
    const headers = {
      'content-type': type,
      'cache-control': immutable ? 'public, max-age=31536000, immutable' : 'public, max-age=0, must-revalidate',
    };
    let body = readFileSync(file);
    if (/^(text|application\/javascript)/.test(type) && /gzip/.test(request.headers['accept-encoding'] ?? '')) {
      body = gzipSync(body);
      headers['content-encoding'] = 'gzip';
    }
    response.writeHead(status, headers);
    response.end(body);
  });
}

// The web-font service: style sheets naming the families asked for, all drawn from IBM Plex Sans
// Arabic, whose files it serves too, with the font-display the page asks for. One server answers
// for both of the service's host names. Like the service with a variable family (the default
// theme's Cairo), it names one file per script for every weight.
function serveFonts(certificate) {
  const files = join(root, 'tools/node_modules/@fontsource/ibm-plex-sans-arabic/files');
  return createSecureServer(certificate, (request, response) => {
    const url = new URL(request.url, 'https://x');
    if (url.pathname === '/css2') {
      const faces = [];
      const display = url.searchParams.get('display') ?? 'auto';
      for (const family of url.searchParams.getAll('family')) {
        const [name, axes = 'wght@400'] = family.split(':');
        for (const weight of axes.split('@')[1].split(';'))
          for (const subset of ['arabic', 'latin']) {
            const file = `ibm-plex-sans-arabic-${subset}-400-normal.woff2`;
            faces.push(`@font-face{font-family:'${name}';font-weight:${weight};font-display:${display};src:url(https://fonts.gstatic.com/s/${file}) format('woff2')}`);
          }
      }
      response.writeHead(200, {
        'content-type': 'text/css', 'content-encoding': 'gzip', 'access-control-allow-origin': '*',
        'cache-control': 'private, max-age=86400',
      });
      return response.end(gzipSync(faces.join('\n')));
    }
    const file = join(files, url.pathname.split('/').pop());
    if (!url.pathname.startsWith('/s/') || !existsSync(file)) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'content-type': 'font/woff2', 'access-control-allow-origin': '*', 'cache-control': 'public, max-age=31536000' });
    response.end(readFileSync(file));
  });
}

function selfSignedCertificate(folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=fonts.googleapis.com'], { stdio: 'ignore' });
  return { key: readFileSync(key), cert: readFileSync(cert) };
}

// The sample store with its pictures in a data folder, exported as published to `address`.
function exportStore(work, address, theme) {
  if (!existsSync(exporter)) throw new Error(`${exporter} is missing: build export_store_bench or set PRALUNE_EXPORT`);
  const data = join(work, 'data');
  const site = join(work, 'site');
  mkdirSync(join(data, 'images', storeID), { recursive: true });
  writeFileSync(join(data, 'sites.json'), JSON.stringify([sampleStore({ theme })]));
  for (const [name, sample] of Object.entries(pictures[storeID]))
    copyFileSync(join(root, 'assets/samples', sample), join(data, 'images', storeID, name));
  execFileSync(exporter, [data, storeID, site, address], { stdio: ['ignore', 'ignore', 'inherit'] });
  return site;
}

async function startChromium(fontPort, profile) {
  const child = spawn('/usr/bin/chromium', [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--no-first-run', '--disable-sync', '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, '--ignore-certificate-errors',
    `--host-resolver-rules=MAP fonts.googleapis.com:443 127.0.0.1:${fontPort}, MAP fonts.gstatic.com:443 127.0.0.1:${fontPort}`,
    'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  const port = await new Promise((ok, fail) => {
    let err = '';
    child.stderr.on('data', (chunk) => {
      err += chunk;
      const found = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(err);
      if (found) ok(Number(found[1]));
    });
    child.on('exit', (code) => fail(new Error(`chromium ended with ${code}: ${err}`)));
  });
  return {
    port,
    stop() {
      child.kill('SIGTERM');
      return new Promise((ok) => (child.exitCode !== null ? ok() : child.on('exit', ok)));
    },
  };
}

const fileBytes = (folder, path) => statSync(join(folder, path)).size;

const metric = (runs, id) => median(runs.map((lhr) => lhr.audits[id].numericValue));

async function auditTheme(theme, origin, folder, chrome, run) {
  exportStore(dirname(folder), origin, theme);
  const asset = (ext) => readFileSync(join(folder, 'index.html'), 'utf8').match(new RegExp(`/assets/store-[^"]+\\.${ext}`))[0];
  console.log(`\ntheme ${theme}; style sheet ${fileBytes(folder, asset('css'))} bytes, script ${fileBytes(folder, asset('js'))} bytes`);
  console.log(`page     perf  a11y  best   seo     LCP ms   TBT ms   weight KB   (median of ${rounds} runs)`);
  const flags = { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: categories };
  if (cpuSlowdown) flags.throttling = { cpuSlowdownMultiplier: cpuSlowdown };
  const short = [];
  const dump = {};
  const machine = [];
  for (const [name, path] of Object.entries(pages)) {
    const runs = [];
    for (let i = 0; i < rounds; i++) runs.push((await run(origin + path, flags)).lhr);
    const scores = categories.map((c) => median(runs.map((lhr) => Math.round(lhr.categories[c].score * 100))));
    const figures = [
      String(Math.round(metric(runs, 'largest-contentful-paint'))).padStart(8),
      String(Math.round(metric(runs, 'total-blocking-time'))).padStart(8),
      (metric(runs, 'total-byte-weight') / 1024).toFixed(1).padStart(11),
    ];
    console.log(`${name.padEnd(8)} ${scores.map((s) => String(s).padStart(4)).join('  ')} ${figures.join(' ')}`);
    dump[name] = runs;
    machine.push(...runs.map((lhr) => Math.round(lhr.environment.benchmarkIndex)));
    for (const audit of Object.values(runs.at(-1).audits))
      if (audit.score !== null && audit.score < 1 && !['informative', 'manual'].includes(audit.scoreDisplayMode))
        short.push(`${name}: ${audit.id} ${audit.displayValue ?? ''} (${audit.score})`);
  }
  console.log(`machine benchmark index ${median(machine)}, CPU slowdown ${cpuSlowdown || 4}x (the default 4x is meant for an index near 1500)`);
  if (short.length) console.log(`audits below full marks:\n  ${short.join('\n  ')}`);
  return dump;
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'pralune-lighthouse-'));
  const fonts = serveFonts(selfSignedCertificate(work));
  const fontPort = await listen(fonts);
  const folder = join(work, 'site');
  const store = serveStore(folder);
  const origin = `http://127.0.0.1:${await listen(store)}`;
  const chrome = await startChromium(fontPort, join(work, 'profile'));
  const run = await lighthouse();
  try {
    const dumps = {};
    for (const theme of themes) {
      rmSync(folder, { recursive: true, force: true });
      dumps[theme] = await auditTheme(theme, origin, folder, chrome, run);
    }
    if (process.env.LH_DUMP) writeFileSync(process.env.LH_DUMP, JSON.stringify(dumps));
  } finally {
    await chrome.stop();
    store.close();
    fonts.close();
    rmSync(work, { recursive: true, force: true, maxRetries: 3 });
  }
}

await main();
