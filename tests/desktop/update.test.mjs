// Installing an update end to end against the update server's stand-in: the installed program
// downloads the signed release, checks its digest, swaps its executable, starts the new one with
// --updated and ends; the new one runs alone and removes the old file. A wrong digest, a cut
// download and an unsigned manifest leave the installed program untouched and running.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';
import { executable } from '../browser/program.mjs';
import { apiClient, desktopEnv, endCopy, installBuilt, start, tempHome, waitFor, removeHome } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const run = promisify(execFile);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The same program with another version number: the bytes of its version constant replaced.
async function buildWithVersion(version) {
  const exe = readFileSync(executable());
  const symbols = (await run('nm', ['-C', '-S', '--defined-only', executable()], { maxBuffer: 1 << 28 })).stdout;
  const [address, size] = symbols.split('\n').find((l) => / util::version$/.test(l)).split(' ').map((n) => parseInt(n, 16));
  const sections = (await run('readelf', ['-SW', executable()])).stdout;
  const section = sections.split('\n').map((l) => l.match(/\]\s+\S+\s+\S+\s+([0-9a-f]{16})\s+([0-9a-f]+)\s+([0-9a-f]+)/))
    .filter(Boolean).map((m) => m.slice(1).map((n) => parseInt(n, 16)))
    .find(([start, , length]) => address >= start && address + size <= start + length);
  const offset = section[1] + (address - section[0]);
  assert.equal(exe.subarray(offset, offset + size).toString(), '2.1.0\0');
  Buffer.from(`${version}\0`).copy(exe, offset);
  // Without its debugging information, as a release is shipped: within the size a manifest allows.
  const file = join(tempDir('pralune-next-'), 'pralune-vezed');
  writeFileSync(file, exe);
  await run('strip', ['--strip-debug', file]);
  return readFileSync(file);
}

let updates;
let files;
let admin;
let next;
before(async () => {
  const state = tempDir('pralune-updates-');
  updates = await startStandIn(resolve(root, 'tools/fakes/updates/main.mjs'), ['--state', state]);
  admin = adminClient(updates.addresses.admin);
  files = join(state, 'files');
  mkdirSync(files, { recursive: true });
  next = await buildWithVersion('2.9.0');
  writeFileSync(join(files, 'pralune-vezed-2.9.0'), next);
});
after(() => updates?.stop());

// The installed program, headless, on a HOME of its own, pointed at the stand-in.
async function installedProgram(t) {
  const home = tempHome();
  const exe = installBuilt(home);
  const program = start(desktopEnv('', home, { PRALUNEPAGES_UPDATES: updates.addresses.base }), { file: exe, args: ['--headless'] });
  t.after(() => {
    endCopy(home);  // this one or the one it started
    removeHome(home);
  });
  const api = await apiClient(await program.firstLine);
  return { home, exe, program, api };
}

const release = (manifest, sign = 'maker') => admin.post('/release', { manifest, sign });
const manifest = (changes = {}) => ({
  version: '2.9.0', url: `${updates.addresses.base}/pralune-vezed-2.9.0`, sha256: sha256(next),
  size: next.length, notes: 'أسرع', ...changes,
});

test('an offered update installs itself and the new version runs in place of the old', async (t) => {
  await release(manifest());
  const { exe, program, api } = await installedProgram(t);
  assert.equal((await api.post('/api/update/check')).body.update.version, '2.9.0');
  const lines = [];
  program.child.stdout.on('data', (chunk) => lines.push(...String(chunk).split('\n').filter(Boolean)));
  assert.deepEqual(await api.post('/api/update/install'), { status: 200, body: { ok: true } });
  await program.exited;
  // The new copy writes its own address on the same output once the old one let go.
  const address = await waitFor(() => lines.find((l) => l.startsWith('http://')), 30_000, 'the new copy');
  const updated = await apiClient(address);
  assert.equal((await updated.get('/api/state')).body.version, '2.9.0');
  assert.equal(sha256(readFileSync(exe)), sha256(next));
  await waitFor(() => !existsSync(`${exe}.old`), 10_000, 'the old executable removed');
  assert.ok(!existsSync(`${exe}.new`));
});

test('a wrong digest, a cut download and an unsigned manifest leave the program as it was', async (t) => {
  const { exe, api } = await installedProgram(t);
  const before = sha256(readFileSync(exe));
  writeFileSync(join(files, 'cut'), next.subarray(0, next.length >> 1));
  const cases = [
    ['wrong digest', manifest({ sha256: sha256('something else') }), 502],
    ['cut download', manifest({ url: `${updates.addresses.base}/cut` }), 502],
  ];
  for (const [name, offered, status] of cases) {
    await release(offered);
    assert.equal((await api.post('/api/update/check')).body.update.version, '2.9.0', name);
    assert.equal((await api.post('/api/update/install')).status, status, name);
    assert.equal(sha256(readFileSync(exe)), before, name);
    for (const leftover of ['.new', '.old', '.new.tmp']) assert.ok(!existsSync(exe + leftover), `${name}: ${leftover}`);
    assert.equal((await api.get('/api/state')).status, 200, `${name}: still running`);
  }
  await release(manifest(), 'none');
  assert.equal((await api.post('/api/update/check')).body.update, null);
  assert.equal((await api.post('/api/update/install')).status, 409);
  assert.equal(sha256(readFileSync(exe)), before);
});
