// The program's window on a display of its own: it shows itself when the admin page is ready,
// keeps the page's storage in the data folder, comes forward when the program is started again and
// asks before closing in the middle of a publish.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { startSim } from '../cloudflare/harness.mjs';
import {
  apiClient, dataDirOf, desktopEnv, installBuilt, installedOf, start, startDisplay, tempHome, waitFor, removeHome
} from './harness.mjs';

const run = promisify(execFile);

let screen;
before(async () => (screen = await startDisplay()));
after(() => screen.stop());

// Starts the program with its window and waits until the window shows.
async function openProgram(home, env = {}) {
  const started = Date.now();
  const program = start(desktopEnv(screen.display, home, env), { file: installedOf(home) });
  const address = await program.firstLine;
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/, program.stderr());
  let splash = null;
  const window = await waitFor(async () => {
    const shown = await screen.windows();
    splash ??= shown.find((w) => w.kind === 'popup');
    return shown.find((w) => w.kind === 'window')?.id;
  }, 30_000, 'the window');
  const shownAfter = Date.now() - started;
  return { ...program, address, window, splash, shownAfter, api: await apiClient(address) };
}

async function close(program) {
  program.child.kill('SIGTERM');
  await program.exited;
}

// Every file under `folder`.
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true })
    .map((name) => join(folder, name))
    .filter((path) => statSync(path).isFile());
}

describe('the window', () => {
  test('shows the admin page when it is ready, keeps its storage and comes forward on a second start', async (t) => {
    const home = tempHome();
    t.after(() => removeHome(home));
    installBuilt(home);

    // A store made beforehand, as on a computer where the program has run.
    const headless = start(desktopEnv(screen.display, home), { file: installedOf(home), args: ['--headless'] });
    const made = await (await apiClient(await headless.firstLine)).post('/api/sites', { title: 'Souk Lalla', samples: true });
    assert.equal(made.status, 200);
    const storeId = made.body.store.id;
    await close(headless);

    let program = await openProgram(home);
    assert.ok(program.shownAfter < 20_000, `shown by the page's call, not the 20-second timer (${program.shownAfter} ms)`);
    assert.deepEqual(program.splash && [program.splash.width, program.splash.height], [440, 270], 'the loading window showed first');
    assert.deepEqual((await screen.windows()).map((w) => w.kind), ['window'], 'and is gone');
    await new Promise((ok) => setTimeout(ok, 4000));  // its first paint once shown
    await screen.x('shot', join(process.env.PRALUNE_SHOTS || home, 'window.png'));
    await screen.x('close', program.window);
    assert.equal(await program.exited, 0);

    // The page remembered the store it showed, in the web view's storage inside the data folder.
    const storage = join(dataDirOf(home), 'WebView');
    const remembered = filesUnder(storage).some((file) => {
      const bytes = readFileSync(file);
      return bytes.includes(Buffer.from(storeId, 'utf8')) || bytes.includes(Buffer.from(storeId, 'utf16le'));
    });
    assert.ok(remembered, `the store id is kept under ${storage}`);
    program = await openProgram(home);

    // Another window covers it; a second start brings it forward and ends at once.
    const cover = await screen.cover();
    t.after(() => cover.remove());
    await waitFor(async () => (await screen.x('top')) === cover.id, 5000, 'the cover on top');
    const second = start(desktopEnv(screen.display, home), { file: installedOf(home) });
    assert.equal(await second.exited, 0);
    assert.equal(await second.firstLine, '', 'the second copy serves nothing');
    await waitFor(async () => Number(await screen.x('top')) === Number(program.window), 5000, 'the window on top');
    cover.remove();
    await close(program);
  });

  test('shows itself after 20 seconds when the page never says it is ready', async (t) => {
    const home = tempHome();
    t.after(() => removeHome(home));
    installBuilt(home);
    // The stock app's connection file is a pipe nobody writes: the page's first request for the
    // program's state does not come back, so the page never calls appReady.
    const stock = join(home, 'stock');
    mkdirSync(stock);
    await run('mkfifo', [join(stock, 'integration.json')]);
    const program = await openProgram(home, { PRALUNEPAGES_STOCK_DATA: stock });
    assert.ok(program.shownAfter >= 19_000, `shown after ${program.shownAfter} ms`);
    writeFileSync(join(stock, 'integration.json'), '{}');  // lets the request end
    await close(program);
  });
});

describe('closing the window', () => {
  let sim;
  before(async () => (sim = await startSim()));
  after(() => sim?.stop());

  // Mapped message boxes: the windows titled "Pralune Vezed" other than the program's own.
  const boxes = async (program) =>
    (await screen.windows()).map((w) => w.id).filter((id) => id !== program.window);

  async function answer(box, keys) {
    await screen.xdotool('windowfocus', '--sync', box);
    for (const key of keys) await screen.xdotool('key', '--clearmodifiers', key);
  }

  test('asks while a publish runs: no keeps it open, yes closes it; closing when idle asks nothing', async (t) => {
    const home = tempHome();
    t.after(() => removeHome(home));
    installBuilt(home);
    const program = await openProgram(home, { PRALUNEPAGES_CF: sim.api });
    const { account, token } = await sim.accountWithToken();
    assert.equal((await program.api.post('/api/keys/cloudflare', { token, accountId: account })).status, 200);
    const store = (await program.api.post('/api/sites', { title: 'Souk', samples: true })).body.store;
    await sim.arm({ path: '*', delayMs: 60_000, count: 1 });
    t.after(() => sim.disarm());
    const publish = () => program.api.post(`/api/sites/${store.id}/publish`, { project: '' });
    publish().catch(() => {});
    // Held by the stand-in: a second publish of the store is refused while the first runs.
    await waitFor(async () => (await publish()).status === 409, 10_000, 'the publish');

    await screen.x('close', program.window);
    let [box] = await waitFor(() => boxes(program), 10_000, 'the question');
    await answer(box, ['Return']);  // "no" is the default button
    await waitFor(async () => (await boxes(program)).length === 0, 5000, 'the question to go');
    assert.deepEqual((await screen.windows()).map((w) => w.id), [program.window], 'the window stays');

    await screen.x('close', program.window);
    [box] = await waitFor(() => boxes(program), 10_000, 'the question again');
    await answer(box, ['Tab', 'Return']);
    assert.equal(await program.exited, 0);

    const idle = await openProgram(home, { PRALUNEPAGES_CF: sim.api });
    await screen.x('close', idle.window);
    assert.equal(await idle.exited, 0);
  });
});
