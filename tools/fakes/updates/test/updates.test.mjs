import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../../lib/testing.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAIN = path.join(here, '..', 'main.mjs');
// The public half as test builds of the program get it: Base64 of the raw 32-byte key.
const publicKey = createPublicKey({
  key: { kty: 'OKP', crv: 'Ed25519', x: Buffer.from(fs.readFileSync(path.join(here, '..', 'fixtures', 'test-release-key.pub'), 'utf8').trim(), 'base64').toString('base64url') },
  format: 'jwk',
});
const manifest = { version: '2.2.0', url: 'x', sha256: 'a'.repeat(64), size: 10, notes: 'جديد' };

let fake;
let admin;
before(async () => {
  fake = await startStandIn(MAIN, ['--state', tempDir('updates-fake-')]);
  admin = adminClient(fake.addresses.admin);
});
after(() => fake.stop());

const get = (name) => fetch(`${fake.addresses.base}/${name}`);
const signedBy = (text, signature) => verify(null, Buffer.from(text), publicKey, Buffer.from(signature, 'base64'));

describe('releases', () => {
  test('a release signed by the maker serves latest.json and a signature of its exact bytes', async () => {
    const { manifest: text } = await admin.post('/release', { manifest });
    const res = await get('latest.json');
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/json');
    assert.equal(await res.text(), text);
    const signature = await (await get('latest.json.sig')).text();
    assert.ok(signature.endsWith('\n'));
    assert.ok(signedBy(text, signature.trim()));
  });

  const cases = [
    { sign: 'other', status: 200, valid: false },
    { sign: 'garbage', status: 200, valid: false },
    { sign: 'none', status: 404 },
  ];
  for (const c of cases)
    test(`a release signed "${c.sign}" is not signed by the maker`, async () => {
      await admin.post('/release', { manifest: '{"version":"9.0.0"} ', sign: c.sign });
      assert.equal(await (await get('latest.json')).text(), '{"version":"9.0.0"} ');
      const res = await get('latest.json.sig');
      assert.equal(res.status, c.status);
      if (c.status === 200) assert.equal(signedBy('{"version":"9.0.0"} ', (await res.text()).trim()), c.valid);
    });
});

describe('files, faults and the request log', () => {
  test('an executable is served as stored; unknown and malformed names are 404', async () => {
    const bytes = Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 1, 2, 3]);
    await fetch(`${fake.addresses.admin}/files/pralune-2.2.0`, { method: 'PUT', body: bytes });
    const res = await get('pralune-2.2.0');
    assert.equal(res.headers.get('content-type'), 'application/octet-stream');
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
    assert.ok((await admin.get('/files')).some((f) => f.name === 'pralune-2.2.0' && f.bytes === 8));
    assert.equal((await get('nothing-here')).status, 404);
    assert.equal((await get('..%2Fupdates-fake.json')).status, 404);
    assert.equal((await fetch(`${fake.addresses.base}/latest.json`, { method: 'POST' })).status, 405);
  });

  test('an armed fault answers the next matching request, then the file is served again', async () => {
    await admin.post('/release', { manifest });
    await admin.post('/faults', { path: '/latest.json', status: 503, message: 'down' });
    const faulted = await get('latest.json');
    assert.equal(faulted.status, 503);
    assert.deepEqual(await faulted.json(), { error: 'down' });
    assert.equal((await get('latest.json')).status, 200);
  });

  test('the log lists requests with their status', async () => {
    await admin.del('/requests');
    await get('latest.json');
    await get('latest.json.sig');
    const log = await admin.get('/requests?path=/latest.json*');
    assert.deepEqual(log.map((e) => [e.method, e.path, e.status]), [['GET', '/latest.json', 200], ['GET', '/latest.json.sig', 200]]);
  });
});
