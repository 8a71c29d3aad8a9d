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
  await waitFor(async () => !(await screen.windows()).some((w) => w.id === box), 10_000, 'the question to close');
}

test('installs itself, starts the installed copy and uninstalls with either answer', async (t) => {
  const home = tempHome();
  t.after(() => {
    endCopy(home);
    removeHome(home);
  });
  mkdirSync(join(home, 'Desktop'));
  writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DESKTOP_DIR="$HOME/Desktop"\n');
  const downloaded = join(home, 'Downloads', 'pralune-vezed');
  mkdirSync(join(home, 'Downloads'));
  copyFileSync(executable(), downloaded);
  const env = desktopEnv(screen.display, home);
  const installed = installedOf(home);
  const data = join(home, '.local/share');
  const entry = join(data, 'applications/pralune-vezed.desktop');
  const icon = join(data, 'icons/hicolor/512x512/apps/pralune-vezed.png');
  const launcher = join(home, 'Desktop/pralune-vezed.desktop');

  // The downloaded copy installs and hands over to the installed one, which opens the window.
  const first = start(env, { file: downloaded });
  assert.equal(await first.exited, 0, first.stderr());
  let window = await waitFor(mainWindow, 60_000, 'the installed copy\'s window');
  assert.equal(statSync(installed).size, statSync(downloaded).size);
  assert.equal(statSync(installed).mode & 0o777, 0o755);
  const text = readFileSync(entry, 'utf8');
  assert.match(text, new RegExp(`^Exec="${installed}"$`, 'm'));
  assert.match(text, new RegExp(`^Exec="${installed}" --uninstall$`, 'm'));
  assert.match(text, /^X-Pralune-Version=2\.1\.0$/m);
  await run('desktop-file-validate', [entry]);
  assert.equal(readFileSync(launcher, 'utf8'), text);
  assert.ok(statSync(launcher).mode & 0o100, 'the launcher may run');
  assert.ok(statSync(icon).size > 0);

  // Started again, from the download or the installed place, nothing is written again.
  const written = statSync(installed).mtimeMs;
  for (const file of [downloaded, installed]) {
    const again = start(env, { file });
    assert.equal(await again.exited, 0);
  }
  assert.equal(statSync(installed).mtimeMs, written);
  assert.equal(await mainWindow(), window, `the same copy still runs: ${first.stderr()}`);

  // "No" to the first question changes nothing.
  let removal = start(env, { file: installed, args: ['--uninstall'] });
  await answer(false, window);
  assert.equal(await removal.exited, 0);
  assert.ok(existsSync(installed) && existsSync(entry) && existsSync(launcher));
  assert.equal(await mainWindow(), window);

  // "Yes", then "no" to the data: the running copy ends, the program goes, the data stays.
  removal = start(env, { file: installed, args: ['--uninstall'] });
  await answer(true, window);
  await answer(false, window);
  assert.equal(await removal.exited, 0);
  assert.equal(await mainWindow(), undefined, 'the running copy was asked to end');
  for (const gone of [installed, entry, icon, launcher]) assert.ok(!existsSync(gone), `${gone} removed`);
  assert.ok(!existsSync(join(home, '.local/lib/pralune-vezed')), 'the install folder removed');
  assert.ok(existsSync(join(dataDirOf(home), 'pralunepages.log')), 'the data kept');

  // Installed again, then removed with its data.
  assert.equal(await start(env, { file: downloaded }).exited, 0);
  window = await waitFor(mainWindow, 60_000, 'the window again');
  removal = start(env, { file: installed, args: ['--uninstall'] });
  await answer(true, window);
  await answer(true, window);
  assert.equal(await removal.exited, 0);
  assert.ok(!existsSync(dataDirOf(home)), 'the data folder removed');
  assert.ok(!existsSync(installed));
});
