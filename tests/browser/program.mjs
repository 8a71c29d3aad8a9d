// Runs the real program headless on a data folder of its own, with stores written by hand, and
// opens its store previews in Debian's Chromium.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, copyFileSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../../tools/deps.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The executable of the test build, else of the everyday build.
export function executable() {
  const candidates = [process.env.PRALUNE_EXECUTABLE, 'build-test/pralune-vezed', 'build/pralune-vezed'];
  for (const c of candidates) if (c && existsSync(resolve(root, c))) return resolve(root, c);
  throw new Error('pralune-vezed is not built (set PRALUNE_EXECUTABLE)');
}

// Starts the program over `sites` (records as sites.json holds them); `pictures` maps store id to
// { stored name: sample file name }.
export async function startProgram(sites, pictures = {}) {
  const appdata = mkdtempSync(join(tmpdir(), 'pralune-browser-'));
  const data = join(appdata, 'PraluneVezed');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'sites.json'), JSON.stringify(sites));
  for (const [id, names] of Object.entries(pictures)) {
    mkdirSync(join(data, 'images', id), { recursive: true });
    for (const [name, sample] of Object.entries(names))
      copyFileSync(join(root, 'assets/samples', sample), join(data, 'images', id, name));
  }
  const child = spawn(executable(), ['--headless'], {
    env: { ...process.env, APPDATA: appdata, DISPLAY: '', WAYLAND_DISPLAY: '' },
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
  return {
    origin,
    address,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((ok) => (child.exitCode !== null ? ok() : child.on('exit', ok)));
      rmSync(appdata, { recursive: true, force: true });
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
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
}

// A browser context holding the program's session, at the given viewport width.
export async function sessionContext(browser, program, width = 1280) {
  const context = await browser.newContext({ viewport: { width, height: width < 600 ? 844 : 900 } });
  await serveFonts(context);
  const page = await context.newPage();
  await page.goto(program.address);
  await page.close();
  return context;
}
