// Runs the real program headless on a data folder of its own, with stores written by hand, and
// opens its store previews in Debian's Chromium.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, mkdirSync, copyFileSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../../tools/deps.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The program under test: PRALUNE_EXE, else the test build that scripts/test makes.
export function executable() {
  const path = resolve(root, process.env.PRALUNE_EXE || 'build-test/pralune-vezed');
  if (!existsSync(path)) throw new Error(`pralune-vezed not found at ${path}: run scripts/test or set PRALUNE_EXE`);
  return path;
}

// Starts the program over `sites` (records as sites.json holds them); `pictures` maps store id to
// { stored name: sample file name }; `env` adds to the program's environment.
export async function startProgram(sites, pictures = {}, { env = {} } = {}) {
  const appdata = mkdtempSync(join(tmpdir(), 'pralune-browser-'));
  const data = join(appdata, 'PraluneVezed');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'sites.json'), JSON.stringify(sites));
  for (const [id, names] of Object.entries(pictures)) {
    mkdirSync(join(data, 'images', id), { recursive: true });
    for (const [name, sample] of Object.entries(names))
      copyFileSync(join(root, 'assets/samples', sample), join(data, 'images', id, name));
  }
  return runProgram(appdata, env);
}

// Runs the program on the APPDATA folder `appdata` as it stands. stop() ends it and removes the
// folder; stop({ keep: true }) leaves the folder for another run.
export async function runProgram(appdata, env = {}) {
  const child = spawn(executable(), ['--headless'], {
    env: {
      ...process.env, APPDATA: appdata, XDG_CONFIG_HOME: join(appdata, 'config'),
      DISPLAY: '', WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: '', ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const address = await new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n');
      if (line.length > 1) ok(line[0].trim());
    });
    child.on('exit', (code) => fail(new Error(`program ended with ${code}`)));
  });
  const origin = new URL(address).origin;
  // The window address trades its token for the session cookie.
  const login = await fetch(address, { redirect: 'manual' });
  const cookie = (login.headers.get('set-cookie') ?? '').split(';')[0];
  if (login.status !== 302 || !cookie.includes('=')) throw new Error(`no session cookie (${login.status})`);
  return {
    origin,
    address,
    cookie,
    appdata,
    dataDir: join(appdata, 'PraluneVezed'),
    async stop({ keep = false } = {}) {
      child.kill('SIGTERM');
      await new Promise((ok) => (child.exitCode !== null ? ok() : child.on('exit', ok)));
      if (!keep) rmSync(appdata, { recursive: true, force: true });
    },
  };
}

const fontFiles = join(root, 'tools/node_modules/@fontsource/ibm-plex-sans-arabic/files');

// The web-font service is outside; the browser gets IBM Plex Sans Arabic for every family the
// page asks for, so that pages look as they will, without the network.
async function serveFonts(context) {
  await context.route('https://fonts.googleapis.com/**', (route) => {
    const families = new URL(route.request().url()).searchParams.getAll('family')
      .map((f) => f.split(':')[0].replaceAll('+', ' '));
    const faces = [];
    for (const family of families)
      for (const weight of [400, 500, 600, 700, 800])
        for (const subset of ['arabic', 'latin']) {
          const file = `ibm-plex-sans-arabic-${subset}-${weight >= 700 ? 700 : weight >= 600 ? 600 : 400}-normal.woff2`;
          faces.push(`@font-face{font-family:'${family}';font-weight:${weight};font-display:swap;src:url(https://fonts.gstatic.com/local/${file}) format('woff2')}`);
        }
    route.fulfill({ contentType: 'text/css', body: faces.join('\n') });
  });
  await context.route('https://fonts.gstatic.com/local/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop();
    route.fulfill({ contentType: 'font/woff2', body: readFileSync(join(fontFiles, name)) });
  });
}

export async function openBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

// A browser context holding the program's session, at the given viewport size.
export async function sessionContext(browser, program, width = 1280, height = width < 600 ? 844 : 900) {
  const context = await browser.newContext({ viewport: { width, height } });
  await serveFonts(context);
  const [name, value] = program.cookie.split('=');
  await context.addCookies([{ name, value, url: program.origin }]);
  return context;
}

// A store's pages as published: the preview's pages without the preview flag, served from an origin
// of their own whose "/api/order" is answered by `shop.answer(body, response)` and recorded in
// `shop.orders`, as the order worker would be.
export async function publishedStore(program) {
  const shop = { orders: [], answer: (body, response) => response.end() };
  const server = createServer(async (request, response) => {
    if (request.url === '/api/order') {
      let body = '';
      for await (const chunk of request) body += chunk;
      shop.orders.push({ method: request.method, type: request.headers['content-type'], body });
      return shop.answer(body, response);
    }
    const upstream = await fetch(program.origin + request.url, { headers: { cookie: program.cookie } });
    const type = upstream.headers.get('content-type') ?? '';
    let body = Buffer.from(await upstream.arrayBuffer());
    if (type.startsWith('text/html')) body = body.toString().replace(' data-preview="1"', '');
    response.writeHead(upstream.status, { 'content-type': type });
    response.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  shop.origin = `http://127.0.0.1:${server.address().port}`;
  shop.close = () => {
    server.closeAllConnections();
    return new Promise((ok) => server.close(ok));
  };
  return shop;
}

// One page at `url` in a fresh context (empty storage); the page's script errors are collected.
export async function openPage(browser, program, url, width) {
  const context = await sessionContext(browser, program, width);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const answer = await page.goto(url);
  return { page, answer, errors, context, close: () => context.close() };
}
