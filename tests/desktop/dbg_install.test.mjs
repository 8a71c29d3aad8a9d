// The program installs itself for the user the first time it runs from elsewhere, and removes
// itself when asked, on a display of its own with a temporary HOME.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { executable } from '../browser/program.mjs';
import { dataDirOf, desktopEnv, endCopy, installedOf, start, startDisplay, tempHome, waitFor, removeHome } from './harness.mjs';

const run = promisify(execFile);

let screen;
before(async () => (screen = await startDisplay()));
after(() => screen.stop());

const mainWindow = async () => (await screen.windows()).find((w) => w.kind === 'window')?.id;

// Answers the message box that shows besides `except` (the program's window, if any): "no" is its
// default button, "yes" the other one.
async function answer(yes, except) {
  const box = await waitFor(async () => (await screen.windows()).find((w) => w.kind === 'window' && w.id !== except)?.id,
    15_000, 'a question');
  await screen.xdotool('windowfocus', '--sync', box);
  for (const key of yes ? ['Tab', 'Return'] : ['Return']) await screen.xdotool('key', '--clearmodifiers', key);
}

test('installs itself, starts the installed copy and uninstalls with either answer', async (t) => {
  const home = tempHome();
  t.after(() => {
    endCopy(home);
    removeHome(home);
  });
  console.error('STEP 34');
  mkdirSync(join(home, 'Desktop'));
  console.error('STEP 35');
  writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DESKTOP_DIR="$HOME/Desktop"\n');
  console.error('STEP 36');
  const downloaded = join(home, 'Downloads', 'pralune-vezed');
  console.error('STEP 37');
  mkdirSync(join(home, 'Downloads'));
  console.error('STEP 38');
  copyFileSync(executable(), downloaded);
  console.error('STEP 39');
  const env = desktopEnv(screen.display, home);
  console.error('STEP 40');
  const installed = installedOf(home);
  console.error('STEP 41');
  const data = join(home, '.local/share');
  console.error('STEP 42');
  const entry = join(data, 'applications/pralune-vezed.desktop');
  console.error('STEP 43');
  const icon = join(data, 'icons/hicolor/512x512/apps/pralune-vezed.png');
  console.error('STEP 44');
  const launcher = join(home, 'Desktop/pralune-vezed.desktop');
  console.error('STEP 45');

  // The downloaded copy installs and hands over to the installed one, which opens the window.
  const first = start(env, { file: downloaded });
  console.error('STEP 48');
  assert.equal(await first.exited, 0, first.stderr());
  console.error('STEP 49');
  let window = await waitFor(mainWindow, 60_000, 'the installed copy\'s window');
  console.error('STEP 50');
  assert.equal(statSync(installed).size, statSync(downloaded).size);
  console.error('STEP 51');
  assert.equal(statSync(installed).mode & 0o777, 0o755);
  console.error('STEP 52');
  const text = readFileSync(entry, 'utf8');
  console.error('STEP 53');
  assert.match(text, new RegExp(`^Exec="${installed}"$`, 'm'));
  console.error('STEP 54');
  assert.match(text, new RegExp(`^Exec="${installed}" --uninstall$`, 'm'));
  console.error('STEP 55');
  assert.match(text, /^X-Pralune-Version=2\.1\.0$/m);
  console.error('STEP 56');
  await run('desktop-file-validate', [entry]);
  console.error('STEP 57');
  assert.equal(readFileSync(launcher, 'utf8'), text);
  console.error('STEP 58');
  assert.ok(statSync(launcher).mode & 0o100, 'the launcher may run');
  console.error('STEP 59');
  assert.ok(statSync(icon).size > 0);
  console.error('STEP 60');

  // Started again, from the download or the installed place, nothing is written again.
  const written = statSync(installed).mtimeMs;
  console.error('STEP 63');
  for (const file of [downloaded, installed]) {
    const again = start(env, { file });
    assert.equal(await again.exited, 0);
  }
  assert.equal(statSync(installed).mtimeMs, written);
  console.error('STEP 68');
  assert.equal(await mainWindow(), window, 'the same copy still runs');
  console.error('STEP 69');

  // "No" to the first question changes nothing.
  let removal = start(env, { file: installed, args: ['--uninstall'] });
  console.error('STEP 72');
  await answer(false, window);
  console.error('STEP 73');
  assert.equal(await removal.exited, 0);
  console.error('STEP 74');
  assert.ok(existsSync(installed) && existsSync(entry) && existsSync(launcher));
  console.error('STEP 75');
  assert.equal(await mainWindow(), window);
  console.error('STEP 76');

  // "Yes", then "no" to the data: the running copy ends, the program goes, the data stays.
  removal = start(env, { file: installed, args: ['--uninstall'] });
  console.error('STEP 79');
  await answer(true, window);
  console.error('STEP 80');
  await answer(false, window);
  console.error('STEP 81');
  assert.equal(await removal.exited, 0);
  console.error('STEP 82');
  assert.equal(await mainWindow(), undefined, 'the running copy was asked to end');
  console.error('STEP 83');
  for (const gone of [installed, entry, icon, launcher]) assert.ok(!existsSync(gone), `${gone} removed`);
  console.error('STEP 84');
  assert.ok(!existsSync(join(home, '.local/lib/pralune-vezed')), 'the install folder removed');
  console.error('STEP 85');
  assert.ok(existsSync(join(dataDirOf(home), 'pralunepages.log')), 'the data kept');
  console.error('STEP 86');

  // Installed again, then removed with its data.
  assert.equal(await start(env, { file: downloaded }).exited, 0);
  console.error('STEP 89');
  window = await waitFor(mainWindow, 60_000, 'the window again');
  console.error('STEP 90');
  removal = start(env, { file: installed, args: ['--uninstall'] });
  console.error('STEP 91');
  await answer(true, window);
  console.error('STEP 92');
  await answer(true, window);
  console.error('STEP 93');
  assert.equal(await removal.exited, 0);
  console.error('STEP 94');
  assert.ok(!existsSync(dataDirOf(home)), 'the data folder removed');
  console.error('STEP 95');
  assert.ok(!existsSync(installed));
  console.error('STEP 96');
});
