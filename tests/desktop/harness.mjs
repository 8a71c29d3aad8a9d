// The real program with its window, on an X display of its own (Xvfb, no window manager), with a
// temporary HOME; xdotool and tests/tools/x_display act on the display as a person would.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { executable } from '../browser/program.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const run = promisify(execFile);

// The display helper built next to the program.
function xDisplayTool() {
  const path = join(dirname(executable()), 'tests/x_display');
  if (!existsSync(path)) throw new Error(`x_display not found at ${path}: build the tests`);
  return path;
}

// Starts Xvfb on a free display number and gives { display, x(), xdotool(), shot(), stop() }.
export async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((ok, fail) => {
    let out = '';
    server.stdio[3].on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) ok(out.trim());
    });
    server.on('exit', (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const tool = async (file, args) => (await run(file, args, { env })).stdout.trim();
  return {
    display,
    xdotool: (...args) => tool('xdotool', args),
    x: (...args) => tool(xDisplayTool(), args),
    // Mapped top-level windows titled "Pralune Vezed": the window, its message boxes and the
    // loading window (kind "popup"), each {id, kind, width, height}.
    async windows() {
      const out = await tool(xDisplayTool(), ['windows']);
      return out.split('\n').filter(Boolean).map((line) => {
        const [id, kind, size] = line.split(' ');
        const [width, height] = size.split('x').map(Number);
        return { id, kind, width, height };
      });
    },
    // Keeps a plain window over the whole screen until the returned function is called.
    async cover() {
      const child = spawn(xDisplayTool(), ['cover'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
      const id = await new Promise((ok) => child.stdout.once('data', (chunk) => ok(String(chunk).trim())));
      return { id, remove: () => child.kill() };
    },
    stop: () => server.kill(),
  };
}

// A HOME of the test's own; the data folder is under it, as on a merchant's computer.
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), 'pralune-home-'));
  mkdirSync(join(home, '.config'), { recursive: true });
  return home;
}

// The web view's helper processes may still be writing their caches for a moment after the program
// ended.
export function removeHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

// The environment the program gets on `display` with `home`: every outside service at a closed
// loopback port unless `env` points it at a stand-in.
export function desktopEnv(display, home, env = {}) {
  const nowhere = 'http://127.0.0.1:9';
  return {
    ...process.env,
    HOME: home,
    APPDATA: '',
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    DISPLAY: display,
    WAYLAND_DISPLAY: '',
    DBUS_SESSION_BUS_ADDRESS: '',
    NO_AT_BRIDGE: '1',
    // GTK and WebKit keep what they allocate for the life of the process; the program's own leaks
    // are looked for by the headless tests.
    ASAN_OPTIONS: 'detect_leaks=0',
    UBSAN_OPTIONS: `suppressions=${resolve(root, 'tests/desktop/ubsan.supp')}`,
    // The web view's helper processes outlive the program for a moment; they write no cache of
    // their own into the HOME that the test is removing.
    MESA_SHADER_CACHE_DISABLE: 'true',
    PRALUNEPAGES_CF: nowhere,
    PRALUNEPAGES_TELEGRAM: nowhere,
    PRALUNEPAGES_UPDATES: nowhere,
    PRALUNEPAGES_STOCK_DATA: resolve(root, 'tests/cloudflare/no-stock-app'),
    ...env,
  };
}

export const dataDirOf = (home) => join(home, '.local/share/PraluneVezed');
export const installedOf = (home) => join(home, '.local/lib/pralune-vezed/pralune-vezed');

// Ends the copy running on `home`'s data folder that is no child of the test (an installed or
// updated copy the program started itself), found by the number in its claim on the folder.
export function endCopy(home) {
  try {
    process.kill(Number(readFileSync(join(dataDirOf(home), 'instance.lock'), 'utf8')), 'SIGTERM');
  } catch {
    // none runs
  }
}

// Puts the built program where it installs itself under `home` (as its first run would) and gives
// that path, so that tests of the window start the installed copy.
export function installBuilt(home, file = executable()) {
  const installed = installedOf(home);
  mkdirSync(dirname(installed), { recursive: true });
  copyFileSync(file, installed);
  chmodSync(installed, 0o755);
  return installed;
}

// Starts `file` (the program unless given) with `args`; gives the child, its first line of output
// (the window address, or '' when it ends first) and a promise of its exit status.
export function start(env, { file = executable(), args = [] } = {}) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (chunk) => (err += chunk));
  const exited = new Promise((ok) => child.on('exit', (code, signal) => ok(code ?? signal)));
  const firstLine = new Promise((ok) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) ok(out.split('\n')[0].trim());
    });
    exited.then(() => ok(''));
  });
  return { child, firstLine, exited, stderr: () => err };
}

// The local API as the admin page calls it, through the session cookie the window address gives.
export async function apiClient(address) {
  const origin = new URL(address).origin;
  const login = await fetch(address, { redirect: 'manual' });
  const cookie = (login.headers.get('set-cookie') ?? '').split(';')[0];
  const call = async (method, path, body) => {
    const res = await fetch(origin + path, {
      method,
      headers: { cookie, ...(method === 'GET' ? {} : { origin, 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: await res.json().catch(() => null) };
  };
  return { get: (path) => call('GET', path), post: (path, body = {}) => call('POST', path, body) };
}

// Polls `check` until it gives something truthy; fails with `what` after `ms`.
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, 200));
  }
}
